/*
 * In-place text helpers and the local removal shared by the provider and the
 * adapter update drivers. Every text argument is a terminated buffer owned by
 * the caller; the text functions only shorten it.
 */
#ifndef TOVAPROVIDER_TEXT_HELPERS_H
#define TOVAPROVIDER_TEXT_HELPERS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Drops what lies before the first "<" and after the last ">". An empty line,
 * one that starts with "<" (its line end stays) and one without "<" are left
 * as they are; a line with no ">" after its first "<" keeps its tail. */
void trimXMLString(char *line);
/* Keeps what lies between <VALUE> and </VALUE>: drops the first 7 and the
 * last 8 characters. A line shorter than 15 characters becomes empty. */
void getXmlTagData(char *line);
/* The name after the last "/" without its last extension. */
void trimPackageID(char *text);
/* Drops blanks and tabs at both ends; prints its steps on standard output. */
void trimString(char *text);
/* dir, a "/" unless dir ends with one, and name without its leading "/"s, cut
 * to size bytes; the result is the length of the whole name. */
int util_full_name(const char *dir, const char *name, char *buffer, size_t size);
/* Removes path and, for a directory, everything below it, never following a
 * link: 0 done, 1 no such path, -1 a directory error, -2 a file not removed. */
int util_remove_file(const char *path);

#ifdef __cplusplus
}
#endif

#endif
