// Marks the functions a shared library exports; everything else is hidden,
// and each library's version script lists exactly these names.
#ifndef XCU_CIMCLIENT_EXPORT_H
#define XCU_CIMCLIENT_EXPORT_H

#define XCU_EXPORT extern "C" __attribute__((visibility("default")))

#endif
