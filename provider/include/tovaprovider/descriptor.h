/*
 * The package descriptor reader and the payload configuration matcher. Both
 * read one element per line. Buffers are the caller's: findCfgFileName takes
 * a buffer of 1024 bytes.
 */
#ifndef TOVAPROVIDER_DESCRIPTOR_H
#define TOVAPROVIDER_DESCRIPTOR_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    char text[4096];
    int flag;
} UpdateFileLocation;

/* Reads the descriptor named by the record's localFile into the record; a
 * descriptor that can't be opened gives status 12 and orderFlag 1002. */
void getPkgAssociation(int pkgIdx);
/* Fills the record's PayloadDeviceIDArray and payloadnum from its devices and
 * the payload configuration file: 1 done, 0 failed. */
int parsePayloadDeviceIDArray(int pkgIdx);
/* Copies the payload configuration path into buffer (1024 bytes); returns 1. */
int findCfgFileName(char *buffer);
UpdateFileLocation *GetFileLocation(void);
/* Stores at most 1024 characters of text; returns 0. */
int SetFileLocation(const char *text);

#ifdef __cplusplus
}
#endif

#endif
