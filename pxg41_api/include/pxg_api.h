#ifndef PXG_API_H
#define PXG_API_H
/* Public interface of libpxg_api. */

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
