/*
 * With CMPI_VERSION=100 the headers give the 1.0 tables: the members marked
 * for 2.0 (CMPIBroker.mft, the four EncFT message/error calls,
 * returnError, setPropertyWithOrigin) are absent, so a 1.0 provider's tables
 * keep their 1.0 sizes. Built with -DCMPI_VERSION=100.
 */
#include <cmpift.h>
#include <stddef.h>

#define CHECK(expr) _Static_assert(expr, #expr)

CHECK(CMPICurrentVersion == CMPIVersion100);
CHECK(sizeof(CMPIBroker) == 32);
CHECK(sizeof(CMPIBrokerEncFT) == 136 && offsetof(CMPIBrokerEncFT, trace) == 128);
CHECK(sizeof(CMPIResultFT) == 56);
CHECK(sizeof(CMPIInstanceFT) == 80);
CHECK(sizeof(CMPIPropertyMIFT) == 40);
CHECK(sizeof(CMPIBrokerFT) == 160 && sizeof(CMPIObjectPathFT) == 160);
#if defined(CMPI_VER_200) || !defined(CMPI_VER_100)
#error "CMPI_VERSION=100 selects CMPI_VER_100 only"
#endif

int main(void) { return 0; }
