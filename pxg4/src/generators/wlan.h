#pragma once
// The WLAN PHY generator: bit coding, OFDM symbols and training fields, and
// the packet generators built on them.

#include "generators/wlan_coding.h"
#include "generators/wlan_ofdm.h"
#include "generators/wlan_packets.h"
