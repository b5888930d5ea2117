/*
 * CMPI 2.0 convenience macros, MI stub macros and factory helpers.
 *
 * Every name is a macro that calls the object's (or the broker's) function
 * table; the object is passed as the first argument. Setter macros cast their
 * value argument to CMPIValue*: pass the address of a typed variable, or, for
 * CMPI_chars, the char* itself.
 *
 * Where the 2.0 macro file of the standard does not work, these are the
 * working forms:
 *  - CMReturn*, CMSetStatus* are statements (do/while) usable in if/else, and
 *    CMSetStatus* accept a NULL status pointer;
 *  - CBEnumInstanceNames and CBEnumInstances call the enumerate... members,
 *    CBGetClassification reads brokerCapabilities, CBModifyInstance exists and
 *    CBSetInstance is its four-argument form;
 *  - CMGetMessage, the CMFmt* helpers, CMObjectPathToString and
 *    CMEvaluateSelExpUsingAccessor are always defined, and CMFmtString passes
 *    a CMPIString*;
 *  - CMIndicationMIStub fills enableIndications and disableIndications;
 *  - CMPI_INLINE selects nothing different: these are macros in every mode.
 * CMIsNullObject, CMIsNullValue, CMIsKeyValue and CMIsArray keep the 2.0
 * results (non-zero, not necessarily 1): store them in an int, not in a
 * CMPIBoolean.
 */
#ifndef _CMPIMACS_H_
#define _CMPIMACS_H_

#ifndef DOC_ONLY
#include "cmpidt.h"
#include "cmpift.h"
#endif

/* ---- Status and return ------------------------------------------------------ */

#define CMReturn(rc)                     \
    do {                                 \
        CMPIStatus stat_ = {(rc), NULL}; \
        return stat_;                    \
    } while (0)

/* The message pointer is stored as given, so str must already be a CMPIString* (or NULL); use
   CMReturnWithChars for plain characters. The macro expands to a return statement, so the
   enclosing function has to return CMPIStatus. */
#define CMReturnWithString(rc, str)       \
    do {                                  \
        CMPIStatus stat_ = {(rc), (str)}; \
        return stat_;                     \
    } while (0)

/* rc is stored before the string is built, and newString gets NULL for its own status, so a
   failure to create the text cannot replace the code being returned. b is expanded twice and
   dereferenced: pass a non-NULL pointer expression without side effects. */
#define CMReturnWithChars(b, rc, chars)                      \
    do {                                                     \
        CMPIStatus stat_ = {(rc), NULL};                     \
        stat_.msg = (b)->eft->newString((b), (chars), NULL); \
        return stat_;                                        \
    } while (0)

/* The status pointer goes through a local so that NULL is checked without
   warnings about addresses that are never NULL. */
#define CMSetStatus(st, rcp)    \
    do {                        \
        CMPIStatus *st_ = (st); \
        if (st_) {              \
            st_->rc = (rcp);    \
            st_->msg = NULL;    \
        }                       \
    } while (0)

/* rcp and string are evaluated only inside the if, so a call written as the string argument does
   not run when st is NULL. An earlier msg pointer is overwritten, not released. */
#define CMSetStatusWithString(st, rcp, string) \
    do {                                       \
        CMPIStatus *st_ = (st);                \
        if (st_) {                             \
            st_->rc = (rcp);                   \
            st_->msg = (string);               \
        }                                      \
    } while (0)

/* With a NULL st no string is created at all, because newString is called inside the check.
   Otherwise rc is set first and stays as given whatever newString returns. */
#define CMSetStatusWithChars(mb, st, rcp, chars)                  \
    do {                                                          \
        CMPIStatus *st_ = (st);                                   \
        if (st_) {                                                \
            st_->rc = (rcp);                                      \
            st_->msg = (mb)->eft->newString((mb), (chars), NULL); \
        }                                                         \
    } while (0)

/* ---- Tests --------------------------------------------------------------------- */

#define CMIsNullObject(o) ((o) == NULL || *((void **)(o)) == NULL)
/* v is a CMPIData value, not a pointer. The test is a bit mask, so it also works when other state
   bits are set. In the CMPI standard the null flag is 1<<8, so a hit yields 256; narrowed to the
   8-bit CMPIBoolean that would become 0, which is why the result belongs in an int. */
#define CMIsNullValue(v) ((v).state & CMPI_nullValue)
/* Independent of the null flag: a key entry can have both bits set, so test CMIsNullValue as well
   before using its value. */
#define CMIsKeyValue(v) ((v).state & CMPI_keyValue)
/* Looks at type, not state. The array bit is combined with the element type, as in CMPI_string |
   CMPI_ARRAY, so comparing type with CMPI_string alone misses string arrays. */
#define CMIsArray(v) ((v).type & CMPI_ARRAY)

/* ---- Life cycle ------------------------------------------------------------------ */

#define CMClone(o, rc) ((o)->ft->clone((o), (rc)))
/* Needed for objects obtained through CMClone; objects made by the broker factories during an MI
   call are normally reclaimed by the broker when the call ends. The caller's pointer is not
   cleared, so CMIsNullObject must not be used on it afterwards: that test reads through the
   pointer. */
#define CMRelease(o) ((o)->ft->release((o)))

/* ---- Broker factories (encapsulated data services) ---------------------------------- */

#define CMNewInstance(b, c, rc) ((b)->eft->newInstance((b), (c), (rc)))
/* The namespace comes before the class name. Both are plain character pointers, so swapping them
   compiles without complaint. */
#define CMNewObjectPath(b, n, c, rc) ((b)->eft->newObjectPath((b), (n), (c), (rc)))
#define CMNewString(b, s, rc) ((b)->eft->newString((b), (s), (rc)))
#define CMNewArgs(b, rc) ((b)->eft->newArgs((b), (rc)))
/* The element count comes before the element type. Both are integers, so the compiler accepts them
   in the wrong order. The count also bounds the indexes usable with CMSetArrayElementAt. */
#define CMNewArray(b, c, t, rc) ((b)->eft->newArray((b), (c), (t), (rc)))
#define CMNewDateTime(b, rc) ((b)->eft->newDateTime((b), (rc)))
/* d is in microseconds, and i decides how it is read. For example, 90000000 with i true is an
   interval of 90 seconds; with i false it is the moment 90 seconds after the start of the Unix
   epoch. */
#define CMNewDateTimeFromBinary(b, d, i, rc) ((b)->eft->newDateTimeFromBinary((b), (d), (i), (rc)))
/* Expects the 25-character CIM form. An interval of 90 seconds is "00000000000130.000000:000":
   eight digits of days, then hours, minutes and seconds, microseconds, and ":000" marking an
   interval. */
#define CMNewDateTimeFromChars(b, d, rc) ((b)->eft->newDateTimeFromChars((b), (d), (rc)))
/* p is an output: the address of a CMPIArray pointer that receives the projection of the query,
   not a list to apply. */
#define CMNewSelectExp(b, q, l, p, rc) ((b)->eft->newSelectExp((b), (q), (l), (p), (rc)))
/* Also true when the class of p is a subclass of pn, so it is not a plain comparison of names. */
#define CMClassPathIsA(b, p, pn, rc) ((b)->eft->classPathIsA((b), (p), (pn), (rc)))
/* The cast to void* accepts a pointer to any encapsulated object type and drops const. It also
   silences the compiler for pointers that are not CMPI objects, so the caller has to get this
   right. */
#define CDToString(b, o, rc) ((b)->eft->toString((b), (void *)(o), (rc)))
#define CDIsOfType(b, o, t, rc) ((b)->eft->isOfType((b), (void *)(o), (t), (rc)))
#define CDGetType(b, o, rc) ((b)->eft->getType((b), (o), (rc)))
/* The message can be given as plain characters in text or as a CMPIString in string; pass NULL for
   the form not used. */
#define CMLogMessage(b, severity, id, text, string) \
    ((b)->eft->logMessage((b), (severity), (id), (text), (string)))
#define CMTraceMessage(b, level, component, text, string) \
    ((b)->eft->trace((b), (level), (component), (text), (string)))

#ifdef CMPI_VER_200
/* Defined only when CMPI_VER_200 is set, as are the error object macros further down, so code that
   must also build without it needs the same guard around its uses. */
#define CMNewCMPIError(b, owner, msgID, msg, sev, pc, cimStatusCode, rc) \
    ((b)->eft->newCMPIError((b), (owner), (msgID), (msg), (sev), (pc), (cimStatusCode), (rc)))
/* mfh is the address of a handle that this call fills in. CMGetMessage2 and CMCloseMessageFile
   then take the handle itself, so the open has to succeed before either is used. */
#define CMOpenMessageFile(b, mf, mfh) ((b)->eft->openMessageFile((b), (mf), (mfh)))
#define CMCloseMessageFile(b, mfh) ((b)->eft->closeMessageFile((b), (mfh)))
/* parms is left without parentheses on purpose: one macro argument has to become several function
   arguments. With CMFmtArgs1(CMFmtSint(5)) the call ends in 1, CMPI_sint32, ((long int)(5)).
   Parentheses would turn those commas into comma operators and pass just the last value. */
#define CMGetMessage2(b, id, mfh, def, rc, parms) \
    ((b)->eft->getMessage2((b), (id), (mfh), (def), (rc), parms))
#endif

/* Messages: the variadic part is a count followed by (type code, value) pairs. */
#define CMGetMessage(b, id, def, rc, parms) ((b)->eft->getMessage((b), (id), (def), (rc), parms))

/* A message without inserts still needs the count, since the 0 is what tells the receiver to read
   no further arguments. */
#define CMFmtArgs0() 0
/* The number counts pairs, not C arguments. v1 should be the result of a CMFmt* helper, which
   supplies both the type code and the value; a bare value would shift everything the receiver
   reads. */
#define CMFmtArgs1(v1) 1, v1
/* CMFmtArgs2(CMFmtChars("eth0"), CMFmtUint(3)) gives 2, CMPI_chars, "eth0", CMPI_uint32, 3 (casts
   omitted). Each helper counts as one macro argument because its comma appears only after the
   arguments have been split. */
#define CMFmtArgs2(v1, v2) 2, v1, v2
#define CMFmtArgs3(v1, v2, v3) 3, v1, v2, v3
#define CMFmtArgs4(v1, v2, v3, v4) 4, v1, v2, v3, v4
#define CMFmtArgs5(v1, v2, v3, v4, v5) 5, v1, v2, v3, v4, v5
#define CMFmtArgs6(v1, v2, v3, v4, v5, v6) 6, v1, v2, v3, v4, v5, v6
#define CMFmtArgs7(v1, v2, v3, v4, v5, v6, v7) 7, v1, v2, v3, v4, v5, v6, v7
#define CMFmtArgs8(v1, v2, v3, v4, v5, v6, v7, v8) 8, v1, v2, v3, v4, v5, v6, v7, v8
#define CMFmtArgs9(v1, v2, v3, v4, v5, v6, v7, v8, v9) 9, v1, v2, v3, v4, v5, v6, v7, v8, v9
/* Ten is the largest count with a helper here. A further one must keep its literal equal to its
   number of pairs, because a variadic receiver cannot discover how many were passed. */
#define CMFmtArgs10(v1, v2, v3, v4, v5, v6, v7, v8, v9, v10) \
    10, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10

/* Variadic arguments are not converted by a prototype, so the cast alone fixes the type that is
   passed. It is long int although the code says sint32, and the receiver has to fetch that same
   type. */
#define CMFmtSint(v) CMPI_sint32, ((long int)(v))
#define CMFmtUint(v) CMPI_uint32, ((unsigned long int)(v))
/* long long is used because long has only 32 bits on some platforms, and a larger value would be
   cut off. */
#define CMFmtSint64(v) CMPI_sint64, ((long long int)(v))
#define CMFmtUint64(v) CMPI_uint64, ((unsigned long long int)(v))
/* The cast matters for integer arguments: CMFmtReal(3) passes 3.0, whereas a bare 3 would be
   passed as an int and misread as a double. */
#define CMFmtReal(v) CMPI_real64, ((double)(v))
#define CMFmtBoolean(v) CMPI_boolean, ((int)(v))
/* Passes the pointer only, so the characters must stay valid for the duration of the call. The
   cast also lets const strings through. */
#define CMFmtChars(v) CMPI_chars, ((char *)(v))
#define CMFmtString(v) CMPI_string, ((CMPIString *)(v))

/* ---- Instance ------------------------------------------------------------------------ */

#define CMGetProperty(i, n, rc) ((i)->ft->getProperty((i), (n), (rc)))
/* num counts from 0 to CMGetPropertyCount minus 1. s is the address of a CMPIString pointer that
   receives the property name, or NULL if the name is not wanted. */
#define CMGetPropertyAt(i, num, s, rc) ((i)->ft->getPropertyAt((i), (num), (s), (rc)))
/* The cast works because the members of the CMPIValue union share one starting address, so the
   address of a typed variable can stand for the union. It also hides mismatches: t must describe
   the variable exactly. Passing the address of a CMPIUint32 with CMPI_uint64 would read 8 bytes
   from a 4-byte variable. */
#define CMSetProperty(i, n, v, t) ((i)->ft->setProperty((i), (n), (CMPIValue *)(v), (t)))
#define CMGetPropertyCount(i, rc) ((i)->ft->getPropertyCount((i), (rc)))
#define CMGetObjectPath(i, rc) ((i)->ft->getObjectPath((i), (rc)))
#define CMSetObjectPath(i, op) ((i)->ft->setObjectPath((i), (op)))
/* Both lists are arrays of names ended by a NULL entry. The filter makes later CMSetProperty calls
   ignore properties outside the lists, so set it before filling the instance. */
#define CMSetPropertyFilter(i, pl, k) ((i)->ft->setPropertyFilter((i), (pl), (k)))
#ifdef CMPI_VER_200
/* Follows the same address and type rule as CMSetProperty; o additionally names the class the
   property originates from. */
#define CMSetPropertyWithOrigin(i, n, v, t, o) \
    ((i)->ft->setPropertyWithOrigin((i), (n), (CMPIValue *)(v), (t), (o)))
#endif

/* ---- Object path ------------------------------------------------------------------------ */

#define CMSetHostname(p, n) ((p)->ft->setHostname((p), (n)))
#define CMGetHostname(p, rc) ((p)->ft->getHostname((p), (rc)))
#define CMSetNameSpace(p, n) ((p)->ft->setNameSpace((p), (n)))
#define CMGetNameSpace(p, rc) ((p)->ft->getNameSpace((p), (rc)))
#define CMSetClassName(p, n) ((p)->ft->setClassName((p), (n)))
#define CMGetClassName(p, rc) ((p)->ft->getClassName((p), (rc)))
/* v follows the rule for CMSetProperty: the address of a variable whose type matches t, or the
   char* itself for CMPI_chars. */
#define CMAddKey(p, n, v, t) ((p)->ft->addKey((p), (n), (CMPIValue *)(v), (t)))
#define CMGetKey(p, n, rc) ((p)->ft->getKey((p), (n), (rc)))
/* i is the position, counted from 0 and below CMGetKeyCount; n is the address that receives the
   key name. */
#define CMGetKeyAt(p, i, n, rc) ((p)->ft->getKeyAt((p), (i), (n), (rc)))
#define CMGetKeyCount(p, rc) ((p)->ft->getKeyCount((p), (rc)))
/* p is changed and s is read. Both are object paths, so reversed arguments compile and alter the
   wrong one. */
#define CMSetNameSpaceFromObjectPath(p, s) ((p)->ft->setNameSpaceFromObjectPath((p), (s)))
#define CMSetHostAndNameSpaceFromObjectPath(p, s) \
    ((p)->ft->setHostAndNameSpaceFromObjectPath((p), (s)))
/* The qualifier macros use the path to name a class and ask about that class's definition, not
   about the values of an instance. */
#define CMGetClassQualifier(op, qName, rc) ((op)->ft->getClassQualifier((op), (qName), (rc)))
#define CMGetPropertyQualifier(op, pName, qName, rc) \
    ((op)->ft->getPropertyQualifier((op), (pName), (qName), (rc)))
#define CMGetMethodQualifier(op, methodName, qName, rc) \
    ((op)->ft->getMethodQualifier((op), (methodName), (qName), (rc)))
/* Names run from the outside in: method, parameter, qualifier. All three are character pointers,
   so a wrong order shows up only at run time. */
#define CMGetParameterQualifier(op, mName, pName, qName, rc) \
    ((op)->ft->getParameterQualifier((op), (mName), (pName), (qName), (rc)))
/* Uses the path's own function table, so no broker pointer is needed, unlike CDToString. */
#define CMObjectPathToString(p, rc) ((p)->ft->toString((p), (rc)))

/* ---- Array -------------------------------------------------------------------------------- */

#define CMGetArrayCount(a, rc) ((a)->ft->getSize((a), (rc)))
/* Reports the type of the elements, without the CMPI_ARRAY bit that marks the array as a whole. */
#define CMGetArrayType(a, rc) ((a)->ft->getSimpleType((a), (rc)))
#define CMGetArrayElementAt(a, n, rc) ((a)->ft->getElementAt((a), (n), (rc)))
/* n counts from 0 and must be below the size given to CMNewArray. t has to agree with the array's
   element type, and the returned status is the way to learn that an element was refused. */
#define CMSetArrayElementAt(a, n, v, t) ((a)->ft->setElementAt((a), (n), (CMPIValue *)(v), (t)))

/* ---- Arguments ------------------------------------------------------------------------------ */

#define CMAddArg(a, n, v, t) ((a)->ft->addArg((a), (n), (CMPIValue *)(v), (t)))
#define CMGetArg(a, n, rc) ((a)->ft->getArg((a), (n), (rc)))
/* p is a position starting at 0, bounded by CMGetArgCount; n receives the argument name. */
#define CMGetArgAt(a, p, n, rc) ((a)->ft->getArgAt((a), (p), (n), (rc)))
#define CMGetArgCount(a, rc) ((a)->ft->getArgCount((a), (rc)))

/* ---- String ---------------------------------------------------------------------------------- */

#define CMGetCharPtr(s) ((char *)(s)->hdl)
/* Goes through the function table and reports a status, while CMGetCharPtr, one letter shorter,
   reads hdl directly and therefore relies on hdl pointing at the characters. Either way the text
   belongs to the string object: do not free it or use it after the string is gone. */
#define CMGetCharsPtr(st, rc) ((st)->ft->getCharPtr((st), (rc)))

/* ---- Date-time ------------------------------------------------------------------------------- */

#define CMGetStringFormat(d, rc) ((d)->ft->getStringFormat((d), (rc)))
/* The result is in microseconds, as for CMNewDateTimeFromBinary. The number alone does not tell an
   interval from a point in time, so check CMIsInterval as well. */
#define CMGetBinaryFormat(d, rc) ((d)->ft->getBinaryFormat((d), (rc)))
#define CMIsInterval(d, rc) ((d)->ft->isInterval((d), (rc)))

/* ---- Enumeration ------------------------------------------------------------------------------
 */

#define CMGetNext(n, rc) ((n)->ft->getNext((n), (rc)))
/* Test this before each CMGetNext; the usual loop is while (CMHasNext(e, &rc)) followed by one
   CMGetNext in the body. */
#define CMHasNext(n, rc) ((n)->ft->hasNext((n), (rc)))
#define CMToArray(n, rc) ((n)->ft->toArray((n), (rc)))

/* ---- Result -----------------------------------------------------------------------------------
 */

#define CMReturnData(r, v, t) ((r)->ft->returnData((r), (CMPIValue *)(v), (t)))
/* Despite the name, this does not leave the calling function: it hands one instance to the result,
   and may be repeated for several. The pointer itself is passed, not its address as with
   CMReturnData. */
#define CMReturnInstance(r, i) ((r)->ft->returnInstance((r), (i)))
#define CMReturnObjectPath(r, o) ((r)->ft->returnObjectPath((r), (o)))
/* Call it once after the last item has been handed over. The function still needs a CMReturn
   afterwards to give its own status back to the broker. */
#define CMReturnDone(r) ((r)->ft->returnDone((r)))
#ifdef CMPI_VER_200
#define CMReturnError(r, e) ((r)->ft->returnError((r), (e)))
#endif

/* ---- Context ------------------------------------------------------------------------------------
 */

#define CMGetContextEntry(c, n, rc) ((c)->ft->getEntry((c), (n), (rc)))
#define CMGetContextEntryAt(c, p, n, rc) ((c)->ft->getEntryAt((c), (p), (n), (rc)))
#define CMGetContextEntryCount(c, rc) ((c)->ft->getEntryCount((c), (rc)))
/* Takes the address of a typed variable as CMSetProperty does, with t describing that variable. */
#define CMAddContextEntry(c, n, v, t) ((c)->ft->addEntry((c), (n), (CMPIValue *)(v), (t)))

/* ---- Error --------------------------------------------------------------------------------------
 */

#ifdef CMPI_VER_200
#define CMGetErrorType(e, rc) ((e)->ft->getErrorType((e), (rc)))
#define CMGetOtherErrorType(e, rc) ((e)->ft->getOtherErrorType((e), (rc)))
#define CMGetOwningEntity(e, rc) ((e)->ft->getOwningEntity((e), (rc)))
#define CMGetMessageID(e, rc) ((e)->ft->getMessageID((e), (rc)))
/* The table member is called getMessage, but the macro is CMGetErrorMessage because CMGetMessage
   already names the broker's message lookup, which takes quite different arguments. */
#define CMGetErrorMessage(e, rc) ((e)->ft->getMessage((e), (rc)))
#define CMGetPerceivedSeverity(e, rc) ((e)->ft->getPerceivedSeverity((e), (rc)))
#define CMGetProbableCause(e, rc) ((e)->ft->getProbableCause((e), (rc)))
#define CMGetProbableCauseDescription(e, rc) ((e)->ft->getProbableCauseDescription((e), (rc)))
#define CMGetRecommendedActions(e, rc) ((e)->ft->getRecommendedActions((e), (rc)))
#define CMGetErrorSource(e, rc) ((e)->ft->getErrorSource((e), (rc)))
#define CMGetErrorSourceFormat(e, rc) ((e)->ft->getErrorSourceFormat((e), (rc)))
#define CMGetOtherErrorSourceFormat(e, rc) ((e)->ft->getOtherErrorSourceFormat((e), (rc)))
#define CMGetCIMStatusCode(e, rc) ((e)->ft->getCIMStatusCode((e), (rc)))
#define CMGetCIMStatusCodeDescription(e, rc) ((e)->ft->getCIMStatusCodeDescription((e), (rc)))
#define CMGetMessageArguments(e, rc) ((e)->ft->getMessageArguments((e), (rc)))
/* Value arguments of the error setters are passed on without a cast, so the compiler checks them.
   There are no setters here for owner, message ID, message, severity, probable cause and status
   code: those are supplied to CMNewCMPIError. */
#define CMSetErrorType(e, et) ((e)->ft->setErrorType((e), (et)))
#define CMSetOtherErrorType(e, oet) ((e)->ft->setOtherErrorType((e), (oet)))
#define CMSetProbableCauseDescription(e, pcd) ((e)->ft->setProbableCauseDescription((e), (pcd)))
/* ra is a CMPIArray of strings, as is ma in CMSetMessageArguments, not a single string. */
#define CMSetRecommendedActions(e, ra) ((e)->ft->setRecommendedActions((e), (ra)))
#define CMSetErrorSource(e, es) ((e)->ft->setErrorSource((e), (es)))
#define CMSetErrorSourceFormat(e, esf) ((e)->ft->setErrorSourceFormat((e), (esf)))
#define CMSetOtherErrorSourceFormat(e, oesf) ((e)->ft->setOtherErrorSourceFormat((e), (oesf)))
#define CMSetCIMStatusCodeDescription(e, cd) ((e)->ft->setCIMStatusCodeDescription((e), (cd)))
#define CMSetMessageArguments(e, ma) ((e)->ft->setMessageArguments((e), (ma)))
#endif

/* ---- Query
 * ------------------------------------------------------------------------------------------ */

#define CMGetSelExpString(s, rc) ((s)->ft->getString((s), (rc)))
/* The result is the boolean outcome. A false can mean either no match or a failed evaluation, so
   look at the status in r before trusting it. */
#define CMEvaluateSelExp(s, i, r) ((s)->ft->evaluate((s), (i), (r)))
/* i is a callback here, not an instance: the evaluation asks it for each property value it needs
   and passes p through to it. This allows testing a filter without building an instance first. */
#define CMEvaluateSelExpUsingAccessor(s, i, p, r) \
    ((s)->ft->evaluateUsingAccessor((s), (i), (p), (r)))
/* DOC is an OR of AND groups, COD an AND of OR groups. For a AND (b OR c), DOC gives two groups,
   (a AND b) and (a AND c); COD gives a and (b OR c). Walk the result with CMGetSubCondCountAndType
   and CMGetSubCondAt, then each group with CMGetPredicateCount and CMGetPredicateAt. */
#define CMGetDoc(s, rc) ((s)->ft->getDOC((s), (rc)))
#define CMGetCod(s, rc) ((s)->ft->getCOD((s), (rc)))
/* The count is the return value; t is the address that receives which of the two forms the
   condition has. */
#define CMGetSubCondCountAndType(c, t, rc) ((c)->ft->getCountAndType((c), (t), (rc)))
#define CMGetSubCondAt(c, p, rc) ((c)->ft->getSubCondAt((c), (p), (rc)))
#define CMGetPredicateCount(s, rc) ((s)->ft->getCount((s), (rc)))
#define CMGetPredicateAt(s, p, rc) ((s)->ft->getPredicateAt((s), (p), (rc)))
#define CMGetPredicate(s, n, rc) ((s)->ft->getPredicate((s), (n), (rc)))
/* t, o, n and v are all outputs: addresses receiving the type, the operator and the left and right
   sides. The status is the return value, so there is no rc argument. */
#define CMGetPredicateData(p, t, o, n, v) ((p)->ft->getData((p), (t), (o), (n), (v)))
#define CMEvaluatePredicateUsingAccessor(p, a, parm, rc) \
    ((p)->ft->evaluateUsingAccessor((p), (a), (parm), (rc)))

/* ---- Broker up-calls
 * ---------------------------------------------------------------------------------- */

#define CBGetClassification(b) ((b)->bft->brokerCapabilities)
/* Reads a member of the broker's table rather than calling a function, so there is no status to
   check; the same holds for CBBrokerName. */
#define CBBrokerVersion(b) ((b)->bft->brokerVersion)
#define CBBrokerName(b) ((b)->bft->brokerName)
/* Call this in the existing thread, before the new one starts, to obtain a context for it. The new
   thread passes that context to CBAttachThread before its first broker call and to CBDetachThread
   when it has finished. */
#define CBPrepareAttachThread(b, c) ((b)->bft->prepareAttachThread((b), (c)))
#define CBAttachThread(b, c) ((b)->bft->attachThread((b), (c)))
#define CBDetachThread(b, c) ((b)->bft->detachThread((b), (c)))
#define CBDeliverIndication(b, c, n, i) ((b)->bft->deliverIndication((b), (c), (n), (i)))
#define CBEnumInstanceNames(b, c, p, rc) ((b)->bft->enumerateInstanceNames((b), (c), (p), (rc)))
/* pr is a NULL-terminated list of property names; a NULL pr asks for all properties. */
#define CBEnumInstances(b, c, p, pr, rc) ((b)->bft->enumerateInstances((b), (c), (p), (pr), (rc)))
#define CBGetInstance(b, c, p, pr, rc) ((b)->bft->getInstance((b), (c), (p), (pr), (rc)))
#define CBCreateInstance(b, c, p, i, rc) ((b)->bft->createInstance((b), (c), (p), (i), (rc)))
/* No rc argument: the status is the call's return value, as with CBSetInstance, CBDeleteInstance
   and CBSetProperty. */
#define CBModifyInstance(b, c, p, i, pr) ((b)->bft->modifyInstance((b), (c), (p), (i), (pr)))
/* The NULL stands for the property list and means no restriction, so the update is not limited to
   selected properties. Use CBModifyInstance to change just some of them. */
#define CBSetInstance(b, c, p, i) ((b)->bft->modifyInstance((b), (c), (p), (i), NULL))
#define CBDeleteInstance(b, c, p) ((b)->bft->deleteInstance((b), (c), (p)))
#define CBExecQuery(b, c, p, q, l, rc) ((b)->bft->execQuery((b), (c), (p), (q), (l), (rc)))
/* acl, rcl, r and rr narrow the search by association class, result class, role and result role;
   NULL for any of them leaves that filter out. */
#define CBAssociators(b, c, p, acl, rcl, r, rr, pr, rc) \
    ((b)->bft->associators((b), (c), (p), (acl), (rcl), (r), (rr), (pr), (rc)))
/* Has no property list, because the results are object paths and carry no properties beyond their
   keys. */
#define CBAssociatorNames(b, c, p, acl, rcl, r, rr, rc) \
    ((b)->bft->associatorNames((b), (c), (p), (acl), (rcl), (r), (rr), (rc)))
/* Returns the association instances themselves, so a single class filter and a single role are
   enough. */
#define CBReferences(b, c, p, acl, r, pr, rc) \
    ((b)->bft->references((b), (c), (p), (acl), (r), (pr), (rc)))
#define CBReferenceNames(b, c, p, acl, r, rc) \
    ((b)->bft->referenceNames((b), (c), (p), (acl), (r), (rc)))
/* ai holds the input arguments and ao receives the outputs, so create both beforehand with
   CMNewArgs. The return value is the method's own result, while rc tells whether the invocation
   worked. */
#define CBInvokeMethod(b, c, p, m, ai, ao, rc) \
    ((b)->bft->invokeMethod((b), (c), (p), (m), (ai), (ao), (rc)))
#define CBSetProperty(b, c, p, n, v, t) \
    ((b)->bft->setProperty((b), (c), (p), (n), (CMPIValue *)(v), (t)))
#define CBGetProperty(b, c, p, n, rc) ((b)->bft->getProperty((b), (c), (p), (n), (rc)))

/* ---- MI stubs
 * ------------------------------------------------------------------------------------------- */

/* Passed as the hook argument of a stub when the factory needs no extra work. */
#define CMNoHook

/*
 * Each stub defines the MI function table from functions named <pfx><Operation>,
 * and the factory <pn>_Create_<type>MI. The factory stores the broker in
 * broker (declare it "static const CMPIBroker *broker;"), runs hook, sets *rc
 * to OK when rc is non-NULL and returns the MI.
 */
#define CMInstanceMIStub(pfx, pn, broker, hook)                                                    \
    static CMPIInstanceMIFT instMIFT__ = {                                                         \
        CMPICurrentVersion,     CMPICurrentVersion,  "instance" #pn,   pfx##Cleanup,               \
        pfx##EnumInstanceNames, pfx##EnumInstances,  pfx##GetInstance, pfx##CreateInstance,        \
        pfx##ModifyInstance,    pfx##DeleteInstance, pfx##ExecQuery,                               \
    };                                                                                             \
    CMPI_EXTERN_C CMPIInstanceMI *pn##_Create_InstanceMI(const CMPIBroker *brkr,                   \
                                                         const CMPIContext *ctx, CMPIStatus *rc) { \
        static CMPIInstanceMI mi = {NULL, &instMIFT__};                                            \
        (void)ctx;                                                                                 \
        broker = brkr;                                                                             \
        hook;                                                                                      \
        CMSetStatus(rc, CMPI_RC_OK);                                                               \
        return &mi;                                                                                \
    }

/* With pfx My and pn Foo this needs MyAssociationCleanup, MyAssociators and so on declared
   beforehand, and defines Foo_Create_AssociationMI. The table has a fixed static name, so use the
   stub once per source file. hook runs after broker is set and can use it, but a status it writes
   to *rc is overwritten with OK unless it returns itself. */
#define CMAssociationMIStub(pfx, pn, broker, hook)                                            \
    static CMPIAssociationMIFT assocMIFT__ = {                                                \
        CMPICurrentVersion, CMPICurrentVersion,   "association" #pn, pfx##AssociationCleanup, \
        pfx##Associators,   pfx##AssociatorNames, pfx##References,   pfx##ReferenceNames,     \
    };                                                                                        \
    CMPI_EXTERN_C CMPIAssociationMI *pn##_Create_AssociationMI(                               \
        const CMPIBroker *brkr, const CMPIContext *ctx, CMPIStatus *rc) {                     \
        static CMPIAssociationMI mi = {NULL, &assocMIFT__};                                   \
        (void)ctx;                                                                            \
        broker = brkr;                                                                        \
        hook;                                                                                 \
        CMSetStatus(rc, CMPI_RC_OK);                                                          \
        return &mi;                                                                           \
    }

/* The cleanup function is <pfx>MethodCleanup, distinct from the instance stub's <pfx>Cleanup, so
   one prefix can serve several stubs in the same file. The MI object is static: repeated factory
   calls return the same pointer, which must not be freed. */
#define CMMethodMIStub(pfx, pn, broker, hook)                                                  \
    static CMPIMethodMIFT methMIFT__ =                                                         \
        {                                                                                      \
            CMPICurrentVersion, CMPICurrentVersion, "method" #pn,                              \
            pfx##MethodCleanup, pfx##InvokeMethod,                                             \
    };                                                                                         \
    CMPI_EXTERN_C CMPIMethodMI *pn##_Create_MethodMI(const CMPIBroker *brkr,                   \
                                                     const CMPIContext *ctx, CMPIStatus *rc) { \
        static CMPIMethodMI mi = {NULL, &methMIFT__};                                          \
        (void)ctx;                                                                             \
        broker = brkr;                                                                         \
        hook;                                                                                  \
        CMSetStatus(rc, CMPI_RC_OK);                                                           \
        return &mi;                                                                            \
    }

/* Only set and get are taken from the prefix; the last table entry is NULL. The table is filled by
   position, so entries must stay in the order of CMPIPropertyMIFT. */
#define CMPropertyMIStub(pfx, pn, broker, hook)                                                    \
    static CMPIPropertyMIFT propMIFT__ = {                                                         \
        CMPICurrentVersion, CMPICurrentVersion, "property" #pn, pfx##PropertyCleanup,              \
        pfx##SetProperty,   pfx##GetProperty,   NULL,                                              \
    };                                                                                             \
    CMPI_EXTERN_C CMPIPropertyMI *pn##_Create_PropertyMI(const CMPIBroker *brkr,                   \
                                                         const CMPIContext *ctx, CMPIStatus *rc) { \
        static CMPIPropertyMI mi = {NULL, &propMIFT__};                                            \
        (void)ctx;                                                                                 \
        broker = brkr;                                                                             \
        hook;                                                                                      \
        CMSetStatus(rc, CMPI_RC_OK);                                                               \
        return &mi;                                                                                \
    }

/* Names must match exactly, including the capital A in <pfx>DeActivateFilter. The MI name starts
   with a capital here: pn Foo gives "IndicationFoo", where the method stub gives "methodFoo".
   CMPI_EXTERN_C keeps the factory name unmangled in C++ builds, so it can be looked up as
   Foo_Create_IndicationMI. */
#define CMIndicationMIStub(pfx, pn, broker, hook)                               \
    static CMPIIndicationMIFT indMIFT__ = {                                     \
        CMPICurrentVersion,      CMPICurrentVersion,    "Indication" #pn,       \
        pfx##IndicationCleanup,  pfx##AuthorizeFilter,  pfx##MustPoll,          \
        pfx##ActivateFilter,     pfx##DeActivateFilter, pfx##EnableIndications, \
        pfx##DisableIndications,                                                \
    };                                                                          \
    CMPI_EXTERN_C CMPIIndicationMI *pn##_Create_IndicationMI(                   \
        const CMPIBroker *brkr, const CMPIContext *ctx, CMPIStatus *rc) {       \
        static CMPIIndicationMI mi = {NULL, &indMIFT__};                        \
        (void)ctx;                                                              \
        broker = brkr;                                                          \
        hook;                                                                   \
        CMSetStatus(rc, CMPI_RC_OK);                                            \
        return &mi;                                                             \
    }

#endif
