/* Function tables of the core client API: those of the CIM client (cmci.h). */
#ifndef CIMC_CIMCFT_H
#define CIMC_CIMCFT_H

#include "cimcdt.h"
#include "../CimClientLib/cmci.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef CMCIClient CIMCClient;
typedef CMCIClientFT CIMCClientFT;

#ifdef __cplusplus
}
#endif

#endif
