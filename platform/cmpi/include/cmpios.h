/*
 * CMPI 2.0 operating-system encapsulation: the thread, mutex, condition and
 * thread-key types used by CMPIBrokerExtFT, and the export macros that every
 * MI factory function carries (CMPI_EXTERN_C).
 */
#ifndef _CMPIOS_H_
#define _CMPIOS_H_

#include "cmpipl.h"
#include <stdlib.h>

#define CMPI_THREAD_RETURN void *
#define CMPI_THREAD_TYPE void *
#define CMPI_MUTEX_TYPE void *
#define CMPI_COND_TYPE void *

#if defined(CMPI_PLATFORM_WIN32_IX86_MSVC)
#define CMPI_THREAD_CDECL __stdcall
#define CMPI_THREAD_KEY_TYPE unsigned long int
struct timespec {
    long tv_sec;
    long tv_nsec;
};
#else
#define CMPI_THREAD_CDECL
#define CMPI_THREAD_KEY_TYPE unsigned long int
#endif

#if defined(__GNUC__) && __GNUC__ >= 4
#define CMPI_EXPORT __attribute__((visibility("default")))
#elif defined(CMPI_PLATFORM_WIN32_IX86_MSVC)
#define CMPI_EXPORT __declspec(dllexport)
#else
#define CMPI_EXPORT
#endif

#ifdef __cplusplus
#define CMPI_EXTERN_C extern "C" CMPI_EXPORT
#else
#define CMPI_EXTERN_C CMPI_EXPORT
#endif

#endif
