/*
 * Convenience macros of the CIM client: those of the project's CMPI 2.0
 * macro file (CMRelease, CMClone, CMGetCharPtr, CMGetProperty, CMAddKey,
 * CMGetNext, ...). The status macros keep their CMPI 2.0 form with a broker
 * argument; a client without a broker passes NULL there only if it uses the
 * forms that do not create a string, so client code sets rc->msg with
 * newCMPIString (native.h) itself.
 */
#ifndef CIMCLIENTLIB_CMCIMACS_H
#define CIMCLIENTLIB_CMCIMACS_H

#include <cmpimacs.h>

#endif
