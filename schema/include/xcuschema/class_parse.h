/*
 * Class XML to MOF: the class text of a GetClass answer becomes a class
 * declaration appended to the MOF file of its namespace, and a provider
 * registration entry (the pass-through provider) appended to one registration
 * file, both under the work tree /tmp/xpt/stage_tmp/ in node 0's layout.
 *
 * The class text is read by a small scanner that looks only at element names
 * and a few attributes, in document order, and never past the terminating
 * zero byte. What it cannot read as a class fails that class:
 *  - no "<CLASS NAME=", or a class text that ends before its "</CLASS>" or
 *    inside a value;
 *  - an attribute value or the superclass name that does not fit its
 *    XCU_ATTR_LEN buffer (a cut name would name another class or type).
 * A failed class leaves only its comment line in the MOF file, so that one
 * bad answer cannot break the declarations around it, and gets no
 * registration entry.
 *
 * Values of string qualifiers are written between double quotes: entity
 * references are replaced, a double quote (as "&quot;" or as itself) is left
 * out, a backslash is doubled and a line end or other control character is
 * written as its MOF escape (\n, \r, \t, \xHHHH), so that the MOF string stays
 * one string on one line. A VALUE.NULL value is written as NULL.
 *
 * Process state (single-threaded): the previous namespace, node 0's namespace
 * of the registration, and the current MOF file's path.
 */
#ifndef XCUSCHEMA_CLASS_PARSE_H
#define XCUSCHEMA_CLASS_PARSE_H

#include <stdio.h>

#include <cmpidt.h>

#include "xcuschema/limits.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Appends the class to the MOF file of the namespace path (such as
 * root/cimv2: zav/xcu0/cimv2, file cimv2.mof) and its registration entry.
 * The directory and the file are named after the path's last segment (the
 * whole path when it holds no "/"), which must be a CIM name (letters,
 * digits, "_"; xcuschema/cim_name.h) of at most XCU_NS_LEN - 10 characters;
 * the path itself is shorter than XCU_NS_LEN. The class name must be a CIM
 * name too ("Write mof file failed" otherwise). 0, or -1 with status (may be null) set
 * to CMPI_RC_ERR_FAILED and one of "Create reposity failed", "Open mof file
 * failed", "Write mof file failed", "Open reg file failed"; a message the
 * status held before is released.
 */
int convert_to_mof(const char *ns, const char *class_name, const char *class_xml,
                   CMPIStatus *status);

/*
 * Forgets the previous namespace, so that the next class makes its
 * directories again: for a work tree that was cleared.
 */
void reset_mof_work_tree(void);

/* write_class_head, then write_class_mof; its result. */
int write_mof_file(FILE *mof, const char *class_name, const char *class_xml, int *association);
/* "// <class name>\n". */
void write_class_head(FILE *mof, const char *class_name);
/*
 * The class declaration; *association is set to 1 when a class qualifier
 * begins with "Association" (any case), else 0. 0, or -1 (nothing written).
 */
int write_class_mof(FILE *mof, const char *class_name, const char *class_xml, int *association);
/* The six lines of the class's registration entry; 0. */
int write_reg_file(FILE *reg, const char *ns, const char *class_name, int association);

/*
 * Creates every missing directory of path with mode 0755. 0, or -1: the path
 * does not fit XCU_PATH_LEN, an existing entry on the way is not a directory
 * (a symbolic link is not followed), or a creation failed.
 */
int mkdir_p(const char *path);

/* A malloc'ed copy of the SUPERCLASS value (caller frees), or null. */
char *get_super_class(const char *class_xml);

/*
 * Reads the values of two attributes of the start tag at text into buf1 and
 * buf2 (len1, len2 bytes; a value is cut to fit and always terminated; an
 * attribute not found leaves its buffer alone). The position of the ">" that
 * ends the start tag, or of the terminating zero byte when the tag does not
 * end.
 */
const char *get_xml_attributes(const char *text, const char *name1, char *buf1, int len1,
                               const char *name2, char *buf2, int len2);

/* Writes len characters of text with "&gt;" "&lt;" "&amp;" "&apos;" replaced and "&quot;" left out.
 */
void xml_escape(FILE *out, const char *text, int len);

/* The first character that is not a blank, line feed, tab or carriage return. */
const char *skip_blank(const char *text);
/* The next double quote character, or null (also for a null text). */
const char *find_quotation_mark(const char *text);
/* The next "<", or null (also for a null text). */
const char *find_tag_start(const char *text);
/* 1 when type begins with "string" (any case), else 0. */
int check_quot(const char *type);

#ifdef __cplusplus
}
#endif

#endif
