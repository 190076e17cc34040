#include "pxg_api.h"
