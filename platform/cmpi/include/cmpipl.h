/*
 * CMPI 2.0 platform check.
 *
 * The build names its platform with one CMPI_PLATFORM_* macro (on Linux with
 * GCC or Clang: -DCMPI_PLATFORM_LINUX_GENERIC_GNU); the other CMPI headers rely
 * on it for their OS-specific definitions.
 */
#ifndef _CMPIPL_H_
#define _CMPIPL_H_

#if !defined(CMPI_PLATFORM_LINUX_GENERIC_GNU) && !defined(CMPI_PLATFORM_HPUX_ACC) &&         \
    !defined(CMPI_PLATFORM_WIN32_IX86_MSVC) && !defined(CMPI_PLATFORM_SOLARIS_SPARC_GNU) &&  \
    !defined(CMPI_PLATFORM_SOLARIS_SPARC_CC) && !defined(CMPI_PLATFORM_AIX_RS_IBMCXX) &&     \
    !defined(CMPI_PLATFORM_ZOS_ZSERIES_IBM) && !defined(CMPI_PLATFORM_TRU64_ALPHA_DECCXX) && \
    !defined(CMPI_PLATFORM_OS400_ISERIES_IBM) && !defined(CMPI_PLATFORM_DARWIN_PPC_GNU) &&   \
    !defined(CMPI_PLATFORM_VMS_ALPHA_DECCXX) && !defined(CMPI_PLATFORM_VMS_IA64_DECCXX)
#error \
    "No CMPI platform defined: build with -DCMPI_PLATFORM_<platform>, e.g. -DCMPI_PLATFORM_LINUX_GENERIC_GNU"
#endif

#endif
