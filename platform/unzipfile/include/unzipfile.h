/*
 * libunzipfile: unpacks a payload archive (zip) into a directory.
 *
 * Minizip(archive, directory) returns 0 when every entry of the archive was
 * written below directory, and one of the MINIZIP_ERR_ codes otherwise.
 *
 * - The directory is created (with its missing parents, mode 0755) when it
 *   does not exist: its users remove it after each package. It is taken as
 *   given, links in its own path included.
 * - Folders are created with mode 0755 and files written with mode 0644,
 *   whatever the archive records; an existing file of the same name is
 *   replaced.
 * - Before anything is written, every entry is checked: a name that is empty,
 *   absolute or holds a ".." component, a symbolic link, device or other
 *   special file, or an encrypted entry refuses the whole archive
 *   (MINIZIP_ERR_REFUSED). So does an entry whose path would pass through a
 *   symbolic link found in the directory while unpacking: nothing is ever
 *   written outside the directory.
 * - Limits (MINIZIP_ERR_TOO_LARGE): XCU_UNZIP_MAX_ENTRY_BYTES (default 1 GiB
 *   per entry), XCU_UNZIP_MAX_TOTAL_BYTES (default 4 GiB in all) and
 *   XCU_UNZIP_MAX_ENTRIES (default 100000 entries), read from the environment
 *   at each call as decimal numbers; a value that is not one is ignored. The
 *   byte limits hold for the bytes actually unpacked, whatever sizes the
 *   archive declares; declared sizes over them refuse it before any writing.
 * - A file is written under a temporary name beside its final one and renamed
 *   when complete, so an entry that fails leaves no partial file. Entries
 *   unpacked before a failure during unpacking stay.
 */
#ifndef UNZIPFILE_H
#define UNZIPFILE_H

#ifdef __cplusplus
extern "C" {
#endif

/* archive or directory is NULL or empty. */
#define MINIZIP_ERR_ARGUMENT 1
/* The archive file cannot be opened or read. */
#define MINIZIP_ERR_OPEN 2
/* The file is not a zip archive, or its structure or data is damaged. */
#define MINIZIP_ERR_CORRUPT 3
/* An entry is refused (see above); nothing outside the directory is touched. */
#define MINIZIP_ERR_REFUSED 4
/* Too many entries, or an entry or the whole archive unpacks to too many bytes. */
#define MINIZIP_ERR_TOO_LARGE 5
/* The directory, a folder or a file below it cannot be created or written,
   or memory ran out. */
#define MINIZIP_ERR_WRITE 6

int Minizip(const char *archive, const char *directory);

#ifdef __cplusplus
}
#endif

#endif
