/*
 * Sizes and member offsets of the CMPI 2.0 structures on LP64 Linux, and the
 * constants whose values other binaries depend on. A mismatch fails the build
 * of this file; main only exists so that CTest can run it.
 */
#include <cmpift.h>
#include <stddef.h>
#include <string.h>

/* The # operator copies the argument as written, so a failed assertion prints the expression
   itself as its message. The expression must be an integer constant expression, which is why
   offsetof, sizeof, enumerators and _Generic can go through here but a string comparison can't.
   Commas inside an offsetof or _Generic call are protected by their own parentheses and don't
   split the macro argument. */
#define CHECK(expr) _Static_assert(expr, #expr)

/* Value containers */
CHECK(sizeof(CMPIValuePtr) == 16);
CHECK(sizeof(CMPIValue) == 16);
/* The 24 bytes come from a two-byte type at 0, a two-byte state at 2, four bytes of padding, and
   the 16-byte value at 8. Being larger than 16 bytes matters wherever CMPIData is passed or
   returned by value. */
CHECK(sizeof(CMPIData) == 24);
/* A four-byte rc at 0, four bytes of padding and the message pointer at 8 make 16. */
CHECK(sizeof(CMPIStatus) == 16);
CHECK(offsetof(CMPIData, type) == 0);
CHECK(offsetof(CMPIData, state) == 2);
CHECK(offsetof(CMPIData, value) == 8);
CHECK(offsetof(CMPIStatus, msg) == 8);
CHECK(offsetof(CMPIValuePtr, length) == 8);

/* Scalar types */
CHECK(sizeof(CMPIBoolean) == 1 && sizeof(CMPIChar16) == 2);
CHECK(sizeof(CMPIUint8) == 1 && sizeof(CMPIUint16) == 2 && sizeof(CMPIUint32) == 4 &&
      sizeof(CMPIUint64) == 8);
CHECK(sizeof(CMPISint8) == 1 && sizeof(CMPISint16) == 2 && sizeof(CMPISint32) == 4 &&
      sizeof(CMPISint64) == 8);
CHECK(sizeof(CMPIReal32) == 4 && sizeof(CMPIReal64) == 8);
/* CMPIType and CMPIValueState are only two bytes wide, so each type code and state below has to
   fit in 16 bits. CMPI_badValue, 0x8000, already takes the top one. */
CHECK(sizeof(CMPICount) == 4 && sizeof(CMPIType) == 2 && sizeof(CMPIValueState) == 2 &&
      sizeof(CMPIFlags) == 4);
/* These are enumerations or integers that must occupy four bytes. A build option that shrinks
   enums, such as GCC's -fshort-enums, would change the sizes and the structures holding them, and
   it is stopped here. */
CHECK(sizeof(CMPIrc) == 4 && sizeof(CMPISeverity) == 4 && sizeof(CMPIPredOp) == 4);
CHECK(sizeof(CMPIErrorProbableCause) == 4 && sizeof(CMPIErrorType) == 4);

/* Broker */
CHECK(sizeof(CMPIBroker) == 40);
CHECK(offsetof(CMPIBroker, bft) == 8 && offsetof(CMPIBroker, eft) == 16);
CHECK(offsetof(CMPIBroker, xft) == 24 && offsetof(CMPIBroker, mft) == 32);
/* The size check complements the offset checks: a member appended after the last one moves
   nothing, so only the total reveals it. Here a 16-byte header plus 18 pointers gives 16 + 18 * 8
   = 160, which is also getProperty at 152 plus its own eight bytes. */
CHECK(sizeof(CMPIBrokerFT) == 160);
CHECK(offsetof(CMPIBrokerFT, brokerVersion) == 4);
CHECK(offsetof(CMPIBrokerFT, brokerName) == 8);
CHECK(offsetof(CMPIBrokerFT, prepareAttachThread) == 16);
CHECK(offsetof(CMPIBrokerFT, enumerateInstanceNames) == 48);
CHECK(offsetof(CMPIBrokerFT, invokeMethod) == 136);
CHECK(offsetof(CMPIBrokerFT, getProperty) == 152);
/* Slots 0 to 20 make 21 * 8 = 168. The leading int takes a full slot because the pointer after it
   needs eight-byte alignment. */
CHECK(sizeof(CMPIBrokerEncFT) == 168);
CHECK(offsetof(CMPIBrokerEncFT, newInstance) == 8);
CHECK(offsetof(CMPIBrokerEncFT, newString) == 32);
CHECK(offsetof(CMPIBrokerEncFT, getMessage) == 112);
CHECK(offsetof(CMPIBrokerEncFT, newCMPIError) == 136);
CHECK(offsetof(CMPIBrokerEncFT, getMessage2) == 160);
CHECK(sizeof(CMPIBrokerExtFT) == 168);
CHECK(offsetof(CMPIBrokerExtFT, signalCondition) == 160);
CHECK(sizeof(CMPIBrokerMemFT) == 120);
CHECK(offsetof(CMPIBrokerMemFT, freeSelectExp) == 112);

/* Encapsulated objects and their tables */
CHECK(sizeof(CMPIContextFT) == 56);
CHECK(sizeof(CMPIResultFT) == 64);
CHECK(offsetof(CMPIResultFT, returnError) == 56);
CHECK(sizeof(CMPIStringFT) == 32);
CHECK(offsetof(CMPIStringFT, getCharPtr) == 24);
CHECK(sizeof(CMPIArrayFT) == 56);
CHECK(offsetof(CMPIArrayFT, setElementAt) == 48);
CHECK(sizeof(CMPIEnumerationFT) == 48);
CHECK(sizeof(CMPIInstanceFT) == 88);
CHECK(offsetof(CMPIInstanceFT, setPropertyFilter) == 64);
CHECK(offsetof(CMPIInstanceFT, setObjectPath) == 72);
CHECK(offsetof(CMPIInstanceFT, setPropertyWithOrigin) == 80);
CHECK(sizeof(CMPIObjectPathFT) == 160);
CHECK(offsetof(CMPIObjectPathFT, addKey) == 72);
CHECK(offsetof(CMPIObjectPathFT, toString) == 152);
CHECK(sizeof(CMPIArgsFT) == 56);
CHECK(sizeof(CMPIDateTimeFT) == 48);
/* This is the largest table here: slots 0 to 26 make 27 * 8 = 216, so setMessageArguments at 208
   is its last member. */
CHECK(sizeof(CMPIErrorFT) == 216);
CHECK(offsetof(CMPIErrorFT, setMessageArguments) == 208);
CHECK(sizeof(CMPISelectExpFT) == 64);
CHECK(sizeof(CMPISelectCondFT) == 40);
CHECK(sizeof(CMPISubCondFT) == 48);
CHECK(sizeof(CMPIPredicateFT) == 40);
CHECK(sizeof(CMPIInstance) == 16 && sizeof(CMPIObjectPath) == 16 && sizeof(CMPIString) == 16);
CHECK(sizeof(CMPIArray) == 16 && sizeof(CMPIArgs) == 16 && sizeof(CMPIEnumeration) == 16);
CHECK(sizeof(CMPIDateTime) == 16 && sizeof(CMPIContext) == 16 && sizeof(CMPIResult) == 16);
CHECK(sizeof(CMPIError) == 16 && sizeof(CMPISelectExp) == 16);
CHECK(offsetof(CMPIString, hdl) == 0 && offsetof(CMPIString, ft) == 8);

/* MI side */
CHECK(sizeof(CMPIInstanceMI) == 16 && sizeof(CMPIMethodMI) == 16 &&
      sizeof(CMPIAssociationMI) == 16);
CHECK(sizeof(CMPIPropertyMI) == 16 && sizeof(CMPIIndicationMI) == 16);
/* The provider-side tables share a 16-byte header, and the rest is eight bytes per function
   pointer. This one has 8 of them, 16 + 64 = 80, while CMPIMethodMIFT has 2 and comes to 32. */
CHECK(sizeof(CMPIInstanceMIFT) == 80);
CHECK(offsetof(CMPIInstanceMIFT, miVersion) == 4);
CHECK(offsetof(CMPIInstanceMIFT, miName) == 8);
CHECK(offsetof(CMPIInstanceMIFT, cleanup) == 16);
CHECK(offsetof(CMPIInstanceMIFT, execQuery) == 72);
CHECK(sizeof(CMPIMethodMIFT) == 32);
CHECK(offsetof(CMPIMethodMIFT, invokeMethod) == 24);
CHECK(sizeof(CMPIAssociationMIFT) == 56);
CHECK(sizeof(CMPIPropertyMIFT) == 48);
CHECK(sizeof(CMPIIndicationMIFT) == 72);
CHECK(offsetof(CMPIIndicationMIFT, disableIndications) == 64);

/* Type codes, including the surprising coincidences */
CHECK(CMPI_boolean == 2 && CMPI_char16 == 3 && CMPI_real32 == 8 && CMPI_real64 == 0x0C);
/* The integer codes step by 0x10 as the width doubles, and the signed code is the unsigned one
   plus 0x40: uint32 is 0xA0 and sint32 is 0xE0. */
CHECK(CMPI_uint8 == 0x80 && CMPI_uint16 == 0x90 && CMPI_uint32 == 0xA0 && CMPI_uint64 == 0xB0);
CHECK(CMPI_sint8 == 0xC0 && CMPI_sint16 == 0xD0 && CMPI_sint32 == 0xE0 && CMPI_sint64 == 0xF0);
CHECK(CMPI_instance == 0x1000 && CMPI_ref == 0x1100 && CMPI_args == 0x1200 && CMPI_class == 0x1300);
CHECK(CMPI_filter == 0x1400 && CMPI_enumeration == 0x1500 && CMPI_string == 0x1600 &&
      CMPI_chars == 0x1700);
CHECK(CMPI_dateTime == 0x1800 && CMPI_ptr == 0x1900 && CMPI_charsptr == 0x1A00 &&
      CMPI_ARRAY == 0x2000);
/* A group name has the same value as the first member of its group, so comparing a type for
   equality with CMPI_SIMPLE matches boolean alone. Testing the group's bits finds the others:
   char16 is 3, and 3 & 2 is nonzero. */
CHECK(CMPI_SIMPLE == CMPI_boolean && CMPI_REAL == CMPI_real32 && CMPI_UINT == CMPI_uint8);
/* CMPI_SINT is 0xC0 and contains the CMPI_UINT bit, 0x80. Code that sorts types by mask therefore
   has to look for both bits before it concludes that a type is unsigned: sint32 & CMPI_UINT is
   0xE0 & 0x80, which is nonzero as well. CMPI_INTEGER being equal to CMPI_SINT means that a
   nonzero result from that mask covers both signed and unsigned integers. */
CHECK(CMPI_SINT == CMPI_INTEGER && CMPI_SINT == CMPI_sint8 && CMPI_ENC == CMPI_instance);
/* Two names with one value can't both be case labels in the same switch, and a type code alone
   can't tell a reader which of the two was meant. */
CHECK(CMPI_classNameString == CMPI_chars && CMPI_dateTimeString == CMPI_nameString);
CHECK(CMPI_stringA == 0x3600 && CMPI_refA == 0x3100 && CMPI_instanceA == 0x3000 &&
      CMPI_uint16A == 0x2090);
/* These codes are CMPI_string with a scalar code in the low byte: 0x1600 | 0xF0 gives 0x16F0. A
   mask test for integers also hits them, since 0x16F0 & 0xC0 is nonzero, so the encapsulated bit
   0x1000 has to be considered first. */
CHECK(CMPI_integerString == 0x16F0 && CMPI_numericString == 0x16FC && CMPI_booleanString == 0x1602);
CHECK(CMPI_keyInteger == CMPI_sint64 && CMPI_keyString == CMPI_string && CMPI_keyRef == CMPI_ref);

/* Value states, return codes, flags, capabilities, versions */
CHECK(CMPI_goodValue == 0 && CMPI_nullValue == 0x100 && CMPI_keyValue == 0x200);
/* The nonzero states are separate bits and can be combined: a null key would be 0x100 | 0x200 =
   0x300. Since CMPI_goodValue is 0, it can be recognised only by comparing the whole state, not by
   masking. */
CHECK(CMPI_notFound == 0x400 && CMPI_badValue == 0x8000);
CHECK(CMPI_RC_ERR_METHOD_NOT_FOUND == 17 && CMPI_RC_DO_NOT_UNLOAD == 50 &&
      CMPI_RC_NEVER_UNLOAD == 51);
CHECK(CMPI_RC_ERR_INVALID_HANDLE == 60 && CMPI_RC_ERR_INVALID_DATA_TYPE == 61);
CHECK(CMPI_RC_ERROR_SYSTEM == 100 && CMPI_RC_ERROR == 200);
CHECK(CMPI_FLAG_LocalOnly == 1 && CMPI_FLAG_DeepInheritance == 2);
CHECK(CMPI_FLAG_IncludeQualifiers == 4 && CMPI_FLAG_IncludeClassOrigin == 8);
/* Both names stand for 0x0100, so that capability bit can't distinguish the two features. */
CHECK(CMPI_MB_Supports_PropertyMI == CMPI_MB_OSEncapsulationSupport);
CHECK(CMPI_MB_Supports_Extended_Error == 0x8000 && CMPI_MB_QueryNormalization == 0x31);
CHECK(CMPICurrentVersion == 200);
CHECK(CMPI_PredOp_Or == 14 && CMPI_DEV_DEBUG == 4 && CMPI_LEV_VERBOSE == 3);
CHECK(ErrorSevLow == 2 && Oversubscription_Error == 8 && CIMObjectHandle == 2);
CHECK(Leak_Detected_113 == 113 && Unexpected_Information == 130 && Timeout == 111);

/*
 * Every member of every table at the offset its slot gives (LP64). Tables
 * that begin with int ftVersion (and CMPIBroker): slot k at 8 * k.
 * CMPIBrokerFT and the MI tables: two ints and a pointer, then slot k >= 3 at
 * 16 + 8 * (k - 3). A member moved, dropped or inserted fails here.
 */
#define SLOT(T, m, k) CHECK(offsetof(T, m) == 8 * (k))
/* Slots 0 to 2 are the header: two ints at 0 and 4 and a pointer at 8, so the plain 8 * k rule
   doesn't hold for these tables. Slot 18 gives 16 + 8 * 15 = 136, the offset checked above for
   invokeMethod in CMPIBrokerFT. */
#define MISLOT(T, m, k) CHECK(offsetof(T, m) == 16 + 8 * ((k)-3))

/* CMPIBroker */
SLOT(CMPIBroker, hdl, 0);
SLOT(CMPIBroker, bft, 1);
SLOT(CMPIBroker, eft, 2);
SLOT(CMPIBroker, xft, 3);
SLOT(CMPIBroker, mft, 4);

/* CMPIBrokerFT */
MISLOT(CMPIBrokerFT, prepareAttachThread, 3);
/* Swapping two neighbouring function pointers leaves the table's size unchanged, yet a binary
   built against the old order would call the wrong function. The slot number of each member is
   what catches that. */
MISLOT(CMPIBrokerFT, attachThread, 4);
MISLOT(CMPIBrokerFT, detachThread, 5);
MISLOT(CMPIBrokerFT, deliverIndication, 6);
MISLOT(CMPIBrokerFT, enumerateInstanceNames, 7);
MISLOT(CMPIBrokerFT, getInstance, 8);
MISLOT(CMPIBrokerFT, createInstance, 9);
MISLOT(CMPIBrokerFT, modifyInstance, 10);
MISLOT(CMPIBrokerFT, deleteInstance, 11);
MISLOT(CMPIBrokerFT, execQuery, 12);
MISLOT(CMPIBrokerFT, enumerateInstances, 13);
MISLOT(CMPIBrokerFT, associators, 14);
MISLOT(CMPIBrokerFT, associatorNames, 15);
MISLOT(CMPIBrokerFT, references, 16);
MISLOT(CMPIBrokerFT, referenceNames, 17);
MISLOT(CMPIBrokerFT, invokeMethod, 18);
MISLOT(CMPIBrokerFT, setProperty, 19);
MISLOT(CMPIBrokerFT, getProperty, 20);

/* CMPIBrokerEncFT */
SLOT(CMPIBrokerEncFT, ftVersion, 0);
/* Slot 1 starts at 8 although ftVersion is only an int: the four bytes after it are padding that
   aligns the first function pointer. */
SLOT(CMPIBrokerEncFT, newInstance, 1);
SLOT(CMPIBrokerEncFT, newObjectPath, 2);
SLOT(CMPIBrokerEncFT, newArgs, 3);
SLOT(CMPIBrokerEncFT, newString, 4);
SLOT(CMPIBrokerEncFT, newArray, 5);
SLOT(CMPIBrokerEncFT, newDateTime, 6);
SLOT(CMPIBrokerEncFT, newDateTimeFromBinary, 7);
SLOT(CMPIBrokerEncFT, newDateTimeFromChars, 8);
SLOT(CMPIBrokerEncFT, newSelectExp, 9);
SLOT(CMPIBrokerEncFT, classPathIsA, 10);
SLOT(CMPIBrokerEncFT, toString, 11);
SLOT(CMPIBrokerEncFT, isOfType, 12);
SLOT(CMPIBrokerEncFT, getType, 13);
SLOT(CMPIBrokerEncFT, getMessage, 14);
SLOT(CMPIBrokerEncFT, logMessage, 15);
SLOT(CMPIBrokerEncFT, trace, 16);
SLOT(CMPIBrokerEncFT, newCMPIError, 17);
SLOT(CMPIBrokerEncFT, openMessageFile, 18);
SLOT(CMPIBrokerEncFT, closeMessageFile, 19);
/* The last slot ties in with the size check: 20 * 8 = 160, and eight more bytes make the 168
   expected of the whole table. */
SLOT(CMPIBrokerEncFT, getMessage2, 20);

/* CMPIBrokerExtFT */
SLOT(CMPIBrokerExtFT, ftVersion, 0);
SLOT(CMPIBrokerExtFT, resolveFileName, 1);
SLOT(CMPIBrokerExtFT, newThread, 2);
SLOT(CMPIBrokerExtFT, joinThread, 3);
SLOT(CMPIBrokerExtFT, exitThread, 4);
SLOT(CMPIBrokerExtFT, cancelThread, 5);
SLOT(CMPIBrokerExtFT, threadSleep, 6);
SLOT(CMPIBrokerExtFT, threadOnce, 7);
SLOT(CMPIBrokerExtFT, createThreadKey, 8);
SLOT(CMPIBrokerExtFT, destroyThreadKey, 9);
SLOT(CMPIBrokerExtFT, getThreadSpecific, 10);
SLOT(CMPIBrokerExtFT, setThreadSpecific, 11);
SLOT(CMPIBrokerExtFT, newMutex, 12);
SLOT(CMPIBrokerExtFT, destroyMutex, 13);
SLOT(CMPIBrokerExtFT, lockMutex, 14);
SLOT(CMPIBrokerExtFT, unlockMutex, 15);
SLOT(CMPIBrokerExtFT, newCondition, 16);
SLOT(CMPIBrokerExtFT, destroyCondition, 17);
SLOT(CMPIBrokerExtFT, condWait, 18);
SLOT(CMPIBrokerExtFT, timedCondWait, 19);
SLOT(CMPIBrokerExtFT, signalCondition, 20);

/* CMPIBrokerMemFT */
SLOT(CMPIBrokerMemFT, ftVersion, 0);
SLOT(CMPIBrokerMemFT, mark, 1);
SLOT(CMPIBrokerMemFT, release, 2);
SLOT(CMPIBrokerMemFT, cmpiMalloc, 3);
SLOT(CMPIBrokerMemFT, cmpiCalloc, 4);
SLOT(CMPIBrokerMemFT, cmpiRealloc, 5);
SLOT(CMPIBrokerMemFT, cmpiStrDup, 6);
SLOT(CMPIBrokerMemFT, cmpiFree, 7);
SLOT(CMPIBrokerMemFT, freeInstance, 8);
SLOT(CMPIBrokerMemFT, freeObjectPath, 9);
SLOT(CMPIBrokerMemFT, freeArgs, 10);
SLOT(CMPIBrokerMemFT, freeString, 11);
SLOT(CMPIBrokerMemFT, freeArray, 12);
SLOT(CMPIBrokerMemFT, freeDateTime, 13);
SLOT(CMPIBrokerMemFT, freeSelectExp, 14);

/* CMPIContextFT */
SLOT(CMPIContextFT, ftVersion, 0);
/* In each of the encapsulated object tables checked from here on, release is slot 1 and clone is
   slot 2. A new object table should keep that order, with its own functions starting at slot 3. */
SLOT(CMPIContextFT, release, 1);
SLOT(CMPIContextFT, clone, 2);
SLOT(CMPIContextFT, getEntry, 3);
SLOT(CMPIContextFT, getEntryAt, 4);
SLOT(CMPIContextFT, getEntryCount, 5);
SLOT(CMPIContextFT, addEntry, 6);

/* CMPIResultFT */
SLOT(CMPIResultFT, ftVersion, 0);
SLOT(CMPIResultFT, release, 1);
SLOT(CMPIResultFT, clone, 2);
SLOT(CMPIResultFT, returnData, 3);
SLOT(CMPIResultFT, returnInstance, 4);
SLOT(CMPIResultFT, returnObjectPath, 5);
SLOT(CMPIResultFT, returnDone, 6);
SLOT(CMPIResultFT, returnError, 7);

/* CMPIStringFT */
SLOT(CMPIStringFT, ftVersion, 0);
SLOT(CMPIStringFT, release, 1);
SLOT(CMPIStringFT, clone, 2);
SLOT(CMPIStringFT, getCharPtr, 3);

/* CMPIArrayFT */
SLOT(CMPIArrayFT, ftVersion, 0);
SLOT(CMPIArrayFT, release, 1);
SLOT(CMPIArrayFT, clone, 2);
SLOT(CMPIArrayFT, getSize, 3);
SLOT(CMPIArrayFT, getSimpleType, 4);
SLOT(CMPIArrayFT, getElementAt, 5);
SLOT(CMPIArrayFT, setElementAt, 6);

/* CMPIEnumerationFT */
SLOT(CMPIEnumerationFT, ftVersion, 0);
SLOT(CMPIEnumerationFT, release, 1);
SLOT(CMPIEnumerationFT, clone, 2);
SLOT(CMPIEnumerationFT, getNext, 3);
SLOT(CMPIEnumerationFT, hasNext, 4);
SLOT(CMPIEnumerationFT, toArray, 5);

/* CMPIInstanceFT */
SLOT(CMPIInstanceFT, ftVersion, 0);
SLOT(CMPIInstanceFT, release, 1);
SLOT(CMPIInstanceFT, clone, 2);
SLOT(CMPIInstanceFT, getProperty, 3);
SLOT(CMPIInstanceFT, getPropertyAt, 4);
SLOT(CMPIInstanceFT, getPropertyCount, 5);
SLOT(CMPIInstanceFT, setProperty, 6);
SLOT(CMPIInstanceFT, getObjectPath, 7);
SLOT(CMPIInstanceFT, setPropertyFilter, 8);
SLOT(CMPIInstanceFT, setObjectPath, 9);
SLOT(CMPIInstanceFT, setPropertyWithOrigin, 10);

/* CMPIObjectPathFT */
SLOT(CMPIObjectPathFT, ftVersion, 0);
SLOT(CMPIObjectPathFT, release, 1);
SLOT(CMPIObjectPathFT, clone, 2);
SLOT(CMPIObjectPathFT, setNameSpace, 3);
SLOT(CMPIObjectPathFT, getNameSpace, 4);
SLOT(CMPIObjectPathFT, setHostname, 5);
SLOT(CMPIObjectPathFT, getHostname, 6);
SLOT(CMPIObjectPathFT, setClassName, 7);
SLOT(CMPIObjectPathFT, getClassName, 8);
SLOT(CMPIObjectPathFT, addKey, 9);
SLOT(CMPIObjectPathFT, getKey, 10);
SLOT(CMPIObjectPathFT, getKeyAt, 11);
SLOT(CMPIObjectPathFT, getKeyCount, 12);
/* The two setters that copy from another path sit after the key functions rather than beside
   setNameSpace at slot 3. The order follows the binary layout, not the subject, and can't be
   tidied up. */
SLOT(CMPIObjectPathFT, setNameSpaceFromObjectPath, 13);
SLOT(CMPIObjectPathFT, setHostAndNameSpaceFromObjectPath, 14);
SLOT(CMPIObjectPathFT, getClassQualifier, 15);
SLOT(CMPIObjectPathFT, getPropertyQualifier, 16);
SLOT(CMPIObjectPathFT, getMethodQualifier, 17);
SLOT(CMPIObjectPathFT, getParameterQualifier, 18);
SLOT(CMPIObjectPathFT, toString, 19);

/* CMPIArgsFT */
SLOT(CMPIArgsFT, ftVersion, 0);
SLOT(CMPIArgsFT, release, 1);
SLOT(CMPIArgsFT, clone, 2);
SLOT(CMPIArgsFT, addArg, 3);
SLOT(CMPIArgsFT, getArg, 4);
SLOT(CMPIArgsFT, getArgAt, 5);
SLOT(CMPIArgsFT, getArgCount, 6);

/* CMPIDateTimeFT */
SLOT(CMPIDateTimeFT, ftVersion, 0);
SLOT(CMPIDateTimeFT, release, 1);
SLOT(CMPIDateTimeFT, clone, 2);
SLOT(CMPIDateTimeFT, getBinaryFormat, 3);
SLOT(CMPIDateTimeFT, getStringFormat, 4);
SLOT(CMPIDateTimeFT, isInterval, 5);

/* CMPIErrorFT */
SLOT(CMPIErrorFT, release, 1);
SLOT(CMPIErrorFT, clone, 2);
SLOT(CMPIErrorFT, getErrorType, 3);
SLOT(CMPIErrorFT, getOtherErrorType, 4);
SLOT(CMPIErrorFT, getOwningEntity, 5);
SLOT(CMPIErrorFT, getMessageID, 6);
SLOT(CMPIErrorFT, getMessage, 7);
SLOT(CMPIErrorFT, getPerceivedSeverity, 8);
SLOT(CMPIErrorFT, getProbableCause, 9);
SLOT(CMPIErrorFT, getProbableCauseDescription, 10);
SLOT(CMPIErrorFT, getRecommendedActions, 11);
SLOT(CMPIErrorFT, getErrorSource, 12);
SLOT(CMPIErrorFT, getErrorSourceFormat, 13);
SLOT(CMPIErrorFT, getOtherErrorSourceFormat, 14);
SLOT(CMPIErrorFT, getCIMStatusCode, 15);
SLOT(CMPIErrorFT, getCIMStatusCodeDescription, 16);
SLOT(CMPIErrorFT, getMessageArguments, 17);
/* Getters fill slots 3 to 17 and setters start here. Some getters, such as getOwningEntity and
   getMessage, have no setter, so there is no fixed distance between a pair: the error type has 3
   and 18, but the probable cause description has 10 and 20. */
SLOT(CMPIErrorFT, setErrorType, 18);
SLOT(CMPIErrorFT, setOtherErrorType, 19);
SLOT(CMPIErrorFT, setProbableCauseDescription, 20);
SLOT(CMPIErrorFT, setRecommendedActions, 21);
SLOT(CMPIErrorFT, setErrorSource, 22);
SLOT(CMPIErrorFT, setErrorSourceFormat, 23);
SLOT(CMPIErrorFT, setOtherErrorSourceFormat, 24);
SLOT(CMPIErrorFT, setCIMStatusCodeDescription, 25);
SLOT(CMPIErrorFT, setMessageArguments, 26);

/* CMPIInstanceMIFT */
CHECK(offsetof(CMPIInstanceMIFT, ftVersion) == 0);
/* miVersion shares the first eight bytes with ftVersion, so miName lands at 8 without padding.
   Widening either int would push the name and all function pointers along. */
CHECK(offsetof(CMPIInstanceMIFT, miVersion) == 4);
CHECK(offsetof(CMPIInstanceMIFT, miName) == 8);
/* The first function after the header is cleanup, at offset 16, in all five provider-side tables. */
MISLOT(CMPIInstanceMIFT, cleanup, 3);
MISLOT(CMPIInstanceMIFT, enumerateInstanceNames, 4);
MISLOT(CMPIInstanceMIFT, enumerateInstances, 5);
MISLOT(CMPIInstanceMIFT, getInstance, 6);
MISLOT(CMPIInstanceMIFT, createInstance, 7);
MISLOT(CMPIInstanceMIFT, modifyInstance, 8);
MISLOT(CMPIInstanceMIFT, deleteInstance, 9);
MISLOT(CMPIInstanceMIFT, execQuery, 10);

/* CMPIMethodMIFT */
CHECK(offsetof(CMPIMethodMIFT, ftVersion) == 0);
CHECK(offsetof(CMPIMethodMIFT, miVersion) == 4);
CHECK(offsetof(CMPIMethodMIFT, miName) == 8);
MISLOT(CMPIMethodMIFT, cleanup, 3);
MISLOT(CMPIMethodMIFT, invokeMethod, 4);

/* CMPISelectExpFT */
SLOT(CMPISelectExpFT, ftVersion, 0);
SLOT(CMPISelectExpFT, release, 1);
SLOT(CMPISelectExpFT, clone, 2);
SLOT(CMPISelectExpFT, evaluate, 3);
SLOT(CMPISelectExpFT, getString, 4);
SLOT(CMPISelectExpFT, getDOC, 5);
SLOT(CMPISelectExpFT, getCOD, 6);
SLOT(CMPISelectExpFT, evaluateUsingAccessor, 7);

/* CMPISelectCondFT */
SLOT(CMPISelectCondFT, ftVersion, 0);
SLOT(CMPISelectCondFT, release, 1);
SLOT(CMPISelectCondFT, clone, 2);
SLOT(CMPISelectCondFT, getCountAndType, 3);
SLOT(CMPISelectCondFT, getSubCondAt, 4);

/* CMPISubCondFT */
SLOT(CMPISubCondFT, ftVersion, 0);
SLOT(CMPISubCondFT, release, 1);
SLOT(CMPISubCondFT, clone, 2);
SLOT(CMPISubCondFT, getCount, 3);
SLOT(CMPISubCondFT, getPredicateAt, 4);
SLOT(CMPISubCondFT, getPredicate, 5);

/* CMPIPredicateFT */
SLOT(CMPIPredicateFT, ftVersion, 0);
SLOT(CMPIPredicateFT, release, 1);
SLOT(CMPIPredicateFT, clone, 2);
SLOT(CMPIPredicateFT, getData, 3);
SLOT(CMPIPredicateFT, evaluateUsingAccessor, 4);

/* CMPIAssociationMIFT */
CHECK(offsetof(CMPIAssociationMIFT, ftVersion) == 0);
CHECK(offsetof(CMPIAssociationMIFT, miVersion) == 4);
CHECK(offsetof(CMPIAssociationMIFT, miName) == 8);
MISLOT(CMPIAssociationMIFT, cleanup, 3);
MISLOT(CMPIAssociationMIFT, associators, 4);
MISLOT(CMPIAssociationMIFT, associatorNames, 5);
MISLOT(CMPIAssociationMIFT, references, 6);
MISLOT(CMPIAssociationMIFT, referenceNames, 7);

/* CMPIPropertyMIFT */
CHECK(offsetof(CMPIPropertyMIFT, ftVersion) == 0);
CHECK(offsetof(CMPIPropertyMIFT, miVersion) == 4);
CHECK(offsetof(CMPIPropertyMIFT, miName) == 8);
MISLOT(CMPIPropertyMIFT, cleanup, 3);
MISLOT(CMPIPropertyMIFT, setProperty, 4);
MISLOT(CMPIPropertyMIFT, getProperty, 5);
/* Slot 6 gives 16 + 8 * 3 = 40, and its eight bytes complete the 48 checked for CMPIPropertyMIFT. */
MISLOT(CMPIPropertyMIFT, setPropertyWithOrigin, 6);

/* CMPIIndicationMIFT */
CHECK(offsetof(CMPIIndicationMIFT, ftVersion) == 0);
CHECK(offsetof(CMPIIndicationMIFT, miVersion) == 4);
CHECK(offsetof(CMPIIndicationMIFT, miName) == 8);
MISLOT(CMPIIndicationMIFT, cleanup, 3);
MISLOT(CMPIIndicationMIFT, authorizeFilter, 4);
MISLOT(CMPIIndicationMIFT, mustPoll, 5);
MISLOT(CMPIIndicationMIFT, activateFilter, 6);
MISLOT(CMPIIndicationMIFT, deActivateFilter, 7);
MISLOT(CMPIIndicationMIFT, enableIndications, 8);
MISLOT(CMPIIndicationMIFT, disableIndications, 9);

/* Header fields of CMPIBrokerFT */
CHECK(offsetof(CMPIBrokerFT, brokerCapabilities) == 0);
/* The operand of sizeof is not evaluated here, so the null pointer is only a way to name the
   member and is never dereferenced. Two four-byte fields are what place brokerName at 8. */
CHECK(sizeof(((CMPIBrokerFT *)0)->brokerCapabilities) == 4 &&
      sizeof(((CMPIBrokerFT *)0)->brokerVersion) == 4);

/* Value containers, member by member */
CHECK(offsetof(CMPIValuePtr, ptr) == 0);
CHECK(offsetof(CMPIStatus, rc) == 0);
/* The handle is as wide as a pointer. It is passed by value to getMessage2, so its width is part
   of that call. */
CHECK(sizeof(CMPIMsgFileHandle) == 8);
CHECK(sizeof(CMPISelectCondType) == 4 && sizeof(CMPILevel) == 4);
CHECK(sizeof(CMPIErrorSeverity) == 4 && sizeof(CMPIErrorSrcFormat) == 4);

/* Every object and MI struct is { hdl, ft } */
#define OBJ(T) CHECK(offsetof(T, hdl) == 0 && offsetof(T, ft) == 8 && sizeof(T) == 16)
/* Each use checks both offsets and the total, and a size of 16 leaves no room for a third member.
   The list also covers CMPISelectCond, CMPISubCond and CMPIPredicate, whose sizes the earlier
   block doesn't check. */
OBJ(CMPIContext);
OBJ(CMPIResult);
OBJ(CMPIString);
OBJ(CMPIArray);
OBJ(CMPIEnumeration);
OBJ(CMPIInstance);
OBJ(CMPIObjectPath);
OBJ(CMPIArgs);
OBJ(CMPIDateTime);
OBJ(CMPISelectExp);
OBJ(CMPISelectCond);
OBJ(CMPISubCond);
OBJ(CMPIPredicate);
OBJ(CMPIError);
OBJ(CMPIInstanceMI);
OBJ(CMPIAssociationMI);
OBJ(CMPIMethodMI);
OBJ(CMPIPropertyMI);
OBJ(CMPIIndicationMI);

/*
 * Member types where a mismatch changes the call itself: variadic message
 * calls, CMPIData by value, the 8-byte thread key, the hdl of CMPIInstanceMI.
 */
#define TYPED(T, m, type) CHECK(_Generic(((T *)0)->m, type : 1, default : 0))
/* _Generic compares types without evaluating the member, and any incompatible type falls to the
   default, 0, which fails the assertion. The ellipsis is part of the type: a fixed parameter list
   in its place would not match, and variadic calls can follow different argument rules. */
TYPED(CMPIBrokerEncFT, getMessage,
      CMPIString *(*)(const CMPIBroker *, const char *, const char *, CMPIStatus *, CMPICount,
                      ...));
/* The const on the CMPIMsgFileHandle parameter itself has no effect on the match, because C
   ignores top-level qualifiers on parameters when comparing function types. The const behind a
   pointer, as in const CMPIBroker *, does count. */
TYPED(CMPIBrokerEncFT, getMessage2,
      CMPIString *(*)(const CMPIBroker *, const char *, const CMPIMsgFileHandle, const char *,
                      CMPIStatus *, CMPICount, ...));
/* The result is a 24-byte CMPIData, which on x86-64 Linux is returned through a hidden pointer
   supplied by the caller. A different return type could shift the visible arguments. Of the two
   CMPIArgs parameters only the first is const, so exchanging their types fails too. */
TYPED(CMPIBrokerFT, invokeMethod,
      CMPIData (*)(const CMPIBroker *, const CMPIContext *, const CMPIObjectPath *, const char *,
                   const CMPIArgs *, CMPIArgs *, CMPIStatus *));
/* The last parameter is the whole 24-byte structure, not a pointer to it. Replacing it with a
   pointer would leave every table offset unchanged, so only this type check would notice. */
TYPED(CMPIPropertyMIFT, setProperty,
      CMPIStatus (*)(CMPIPropertyMI *, const CMPIContext *, const CMPIResult *,
                     const CMPIObjectPath *, const char *, const CMPIData));
TYPED(CMPIStringFT, getCharPtr, const char *(*)(const CMPIString *, CMPIStatus *));
/* The key is written through an unsigned long pointer, so the caller must provide eight bytes. The
   pthread_key_t of glibc has only four, and its address can't be passed here in its place. */
TYPED(CMPIBrokerExtFT, createThreadKey, int (*)(unsigned long *, void (*)(void *)));
/* The start routine is spelled as a plain function pointer without a calling convention. The check
   in main that CMPI_THREAD_CDECL expands to nothing belongs to the same rule. */
TYPED(CMPIBrokerExtFT, newThread, void *(*)(void *(*)(void *), void *, int));
/* The two handles differ on purpose in this test: const void * here and void * in CMPIMethodMI.
   Both have the same size and offset, so OBJ can't see a change of the const, but source code that
   assigns the handle to a non-const pointer would. */
TYPED(CMPIInstanceMI, hdl, const void *);
TYPED(CMPIMethodMI, hdl, void *);
CHECK(sizeof(((CMPIErrorFT *)0)->ftVersion) == 4);
/* The type is returned through an int pointer, not a pointer to CMPISelectCondType. Both are four
   bytes wide, but they are different types to _Generic if the latter is an enumeration. */
TYPED(CMPISelectCondFT, getCountAndType,
      CMPICount (*)(const CMPISelectCond *, int *, CMPIStatus *));

/* OS encapsulation on Linux: pointer-sized handles, an 8-byte thread key. */
CHECK(sizeof(CMPI_THREAD_TYPE) == 8 && sizeof(CMPI_MUTEX_TYPE) == 8 && sizeof(CMPI_COND_TYPE) == 8);
CHECK(sizeof(CMPI_THREAD_KEY_TYPE) == 8);

/* Type codes */

CHECK(CMPI_null == 0x0000);
/* From here on each constant is compared with a literal. The equalities further up between two
   names would still hold if both moved together, while these lines pin the number itself and name
   the one constant that changed. */
CHECK(CMPI_SIMPLE == 0x0002);
CHECK(CMPI_boolean == 0x0002);
CHECK(CMPI_char16 == 0x0003);
CHECK(CMPI_REAL == 0x0008);
CHECK(CMPI_real32 == 0x0008);
CHECK(CMPI_real64 == 0x000C);
CHECK(CMPI_UINT == 0x0080);
CHECK(CMPI_uint8 == 0x0080);
CHECK(CMPI_uint16 == 0x0090);
CHECK(CMPI_uint32 == 0x00A0);
CHECK(CMPI_uint64 == 0x00B0);
CHECK(CMPI_SINT == 0x00C0);
CHECK(CMPI_sint8 == 0x00C0);
CHECK(CMPI_sint16 == 0x00D0);
CHECK(CMPI_sint32 == 0x00E0);
CHECK(CMPI_sint64 == 0x00F0);
CHECK(CMPI_ENC == 0x1000);
CHECK(CMPI_instance == 0x1000);
CHECK(CMPI_ref == 0x1100);
CHECK(CMPI_args == 0x1200);
CHECK(CMPI_class == 0x1300);
CHECK(CMPI_filter == 0x1400);
CHECK(CMPI_enumeration == 0x1500);
CHECK(CMPI_string == 0x1600);
CHECK(CMPI_chars == 0x1700);
CHECK(CMPI_dateTime == 0x1800);
CHECK(CMPI_ptr == 0x1900);
CHECK(CMPI_charsptr == 0x1A00);
CHECK(CMPI_ARRAY == 0x2000);
/* An array code is the element code with CMPI_ARRAY added: 0x0002 | 0x2000 = 0x2002. Clearing that
   bit gives the element type back, so 0x20A0 becomes 0xA0, uint32. */
CHECK(CMPI_SIMPLEA == 0x2002);
CHECK(CMPI_booleanA == 0x2002);
CHECK(CMPI_char16A == 0x2003);
CHECK(CMPI_REALA == 0x2008);
CHECK(CMPI_real32A == 0x2008);
CHECK(CMPI_real64A == 0x200C);
CHECK(CMPI_UINTA == 0x2080);
CHECK(CMPI_uint8A == 0x2080);
CHECK(CMPI_uint16A == 0x2090);
CHECK(CMPI_uint32A == 0x20A0);
CHECK(CMPI_uint64A == 0x20B0);
CHECK(CMPI_SINTA == 0x20C0);
CHECK(CMPI_sint8A == 0x20C0);
CHECK(CMPI_sint16A == 0x20D0);
CHECK(CMPI_sint32A == 0x20E0);
CHECK(CMPI_sint64A == 0x20F0);
CHECK(CMPI_INTEGERA == 0x20C0);
/* Arrays of encapsulated types carry both bits, 0x2000 and 0x1000. Testing for CMPI_ENC alone
   therefore also matches them: 0x3600 & 0x1000 is nonzero. */
CHECK(CMPI_ENCA == 0x3000);
CHECK(CMPI_stringA == 0x3600);
CHECK(CMPI_charsA == 0x3700);
CHECK(CMPI_dateTimeA == 0x3800);
CHECK(CMPI_instanceA == 0x3000);
CHECK(CMPI_refA == 0x3100);
CHECK(CMPI_charsptrA == 0x3A00);

/* Return codes */
CHECK(CMPI_RC_OK == 0);
/* The lines jump between low and high codes, but each compares an explicit value, so their order
   has no effect. Together they cover 0 to 17 without a gap, then 50, 51, 60, 61, 100 and 200. */
CHECK(CMPI_RC_ERR_TYPE_MISMATCH == 13);
CHECK(CMPI_RC_ERR_FAILED == 1);
CHECK(CMPI_RC_ERR_QUERY_LANGUAGE_NOT_SUPPORTED == 14);
CHECK(CMPI_RC_ERR_ACCESS_DENIED == 2);
CHECK(CMPI_RC_ERR_INVALID_QUERY == 15);
CHECK(CMPI_RC_ERR_INVALID_NAMESPACE == 3);
CHECK(CMPI_RC_ERR_METHOD_NOT_AVAILABLE == 16);
CHECK(CMPI_RC_ERR_INVALID_PARAMETER == 4);
CHECK(CMPI_RC_ERR_METHOD_NOT_FOUND == 17);
CHECK(CMPI_RC_ERR_INVALID_CLASS == 5);
CHECK(CMPI_RC_DO_NOT_UNLOAD == 50);
CHECK(CMPI_RC_ERR_NOT_FOUND == 6);
CHECK(CMPI_RC_NEVER_UNLOAD == 51);
CHECK(CMPI_RC_ERR_NOT_SUPPORTED == 7);
CHECK(CMPI_RC_ERR_INVALID_HANDLE == 60);
CHECK(CMPI_RC_ERR_CLASS_HAS_CHILDREN == 8);
CHECK(CMPI_RC_ERR_INVALID_DATA_TYPE == 61);
CHECK(CMPI_RC_ERR_CLASS_HAS_INSTANCES == 9);
CHECK(CMPI_RC_ERROR_SYSTEM == 100);
CHECK(CMPI_RC_ERR_INVALID_SUPERCLASS == 10);
CHECK(CMPI_RC_ERROR == 200);
CHECK(CMPI_RC_ERR_ALREADY_EXISTS == 11);
CHECK(CMPI_RC_ERR_NO_SUCH_PROPERTY == 12);

/* Broker capabilities */
CHECK(CMPI_MB_Class_0 == 0x0001);
CHECK(CMPI_MB_BasicRead == 0x0001);
/* Several capabilities include others, so a test has to compare all bits, as in (caps & x) == x.
   With caps at 0x0001, caps & 0x0003 is nonzero although the write bit 0x0002 is missing. */
CHECK(CMPI_MB_Class_1 == 0x0003);
CHECK(CMPI_MB_BasicWrite == 0x0003);
CHECK(CMPI_MB_Class_2 == 0x0007);
CHECK(CMPI_MB_InstanceManipulation == 0x0007);
CHECK(CMPI_MB_Supports_PropertyMI == 0x0100);
CHECK(CMPI_MB_AssociationTraversal == 0x0009);
CHECK(CMPI_MB_Supports_IndicationMI == 0x0200);
CHECK(CMPI_MB_QueryExecution == 0x0011);
CHECK(CMPI_MB_Supports_IndicationPolling == 0x0400);
/* This is 0x0011, query execution, plus 0x0020. The similarly named
   CMPI_MB_Supports_QueryNormalization is a separate bit, 0x0800, and neither implies the other. */
CHECK(CMPI_MB_QueryNormalization == 0x0031);
CHECK(CMPI_MB_Supports_QueryNormalization == 0x0800);
CHECK(CMPI_MB_Indications == 0x0081);
CHECK(CMPI_MB_Supports_Qualifier == 0x1000);
CHECK(CMPI_MB_BasicQualifierSupport == 0x0047);
/* The value includes 0x1000, the qualifier bit, so a broker that reports schema support reports
   qualifier support as well. */
CHECK(CMPI_MB_Supports_Schema == 0x3000);
CHECK(CMPI_MB_OSEncapsulationSupport == 0x0100);
CHECK(CMPI_MB_Supports_MemEnhancements == 0x4000);
CHECK(CMPI_MB_Supports_Extended_Error == 0x8000);

/* Value states */
CHECK(CMPI_goodValue == 0 && CMPI_nullValue == 0x0100 && CMPI_keyValue == 0x0200 &&
      CMPI_notFound == 0x0400);
CHECK(CMPI_badValue == 0x8000);

/* Synonyms */
CHECK(CMPI_Byte == CMPI_sint8 && CMPI_Short == CMPI_sint16 && CMPI_Int == CMPI_sint32 &&
      CMPI_Long == CMPI_sint64);
CHECK(CMPI_Float == CMPI_real32 && CMPI_Double == CMPI_real64);
CHECK(CMPI_ByteA == CMPI_sint8A && CMPI_ShortA == CMPI_sint16A && CMPI_IntA == CMPI_sint32A);
/* CMPI_Long is the 64-bit code whatever the width of a C long. On LP64 the two agree. */
CHECK(CMPI_LongA == CMPI_sint64A && CMPI_FloatA == CMPI_real32A && CMPI_DoubleA == CMPI_real64A);
CHECK(CMPI_keyInteger == 0xF0 && CMPI_keyString == 0x1600 && CMPI_keyBoolean == 2 &&
      CMPI_keyRef == 0x1100);
CHECK(CMPI_charString == 0x1600 && CMPI_integerString == 0x16F0 && CMPI_realString == 0x160C);
/* The numeric code joins the integer and real string codes: 0x16F0 | 0x160C = 0x16FC. The date
   code 0x1E00 equals 0x1600 | 0x1800, string and dateTime together. */
CHECK(CMPI_numericString == 0x16FC && CMPI_booleanString == 0x1602 &&
      CMPI_dateTimeString == 0x1E00);
CHECK(CMPI_classNameString == 0x1700 && CMPI_nameString == 0x1E00);

/* Versions */
CHECK(CMPIVersion100 == 100 && CMPIVersion200 == 200 && CMPICurrentVersion == CMPIVersion200);
#if !defined(CMPI_VER_200) || !defined(CMPI_VER_100)
#error "CMPI 2.0 selects CMPI_VER_200 and CMPI_VER_100 by default"
#endif

/* Query operators, severities, levels, condition types */
CHECK(CMPI_PredOp_Equals == 1 && CMPI_PredOp_NotEquals == 2 && CMPI_PredOp_LessThan == 3);
/* Up to 12 the operators come in pairs of an odd number and its negation: LessThan is 3 and
   GreaterThanOrEquals is 4, GreaterThan is 5 and LessThanOrEquals is 6. And and Or, 13 and 14, are
   not negations of each other. */
CHECK(CMPI_PredOp_GreaterThanOrEquals == 4 && CMPI_PredOp_GreaterThan == 5 &&
      CMPI_PredOp_LessThanOrEquals == 6);
CHECK(CMPI_PredOp_Isa == 7 && CMPI_PredOp_NotIsa == 8 && CMPI_PredOp_Like == 9 &&
      CMPI_PredOp_NotLike == 10);
CHECK(CMPI_PredOp_Not_Null == 11 && CMPI_PredOp_Null == 12 && CMPI_PredOp_And == 13 &&
      CMPI_PredOp_Or == 14);
/* The numbers are not ranked by gravity: a warning is 3, above info at 2. They also differ from
   the CMPI_LEV_ set, where 2 is the warning, so a severity must not be passed as a level. */
CHECK(CMPI_SEV_ERROR == 1 && CMPI_SEV_INFO == 2 && CMPI_SEV_WARNING == 3 && CMPI_DEV_DEBUG == 4);
CHECK(CMPI_LEV_INFO == 1 && CMPI_LEV_WARNING == 2 && CMPI_LEV_VERBOSE == 3);
CHECK(CMPI_COND_DOC == 0 && CMPI_COND_COD == 1);

/* CMPIError enumerations */
CHECK(UnknownErrorType == 0 && OtherErrorType == 1 && CommunicationsError == 2 &&
      QualityOfServiceError == 3);
CHECK(SoftwareError == 4 && HardwareError == 5 && EnvironmentalError == 6 && SecurityError == 7);
/* The underscore in Oversubscription_Error is part of the name. The spelling without it is
   declared as an extern int near the end of the file, where an enumerator of that name would
   clash. */
CHECK(Oversubscription_Error == 8 && UnavailableResourceError == 9 &&
      UnsupportedOperationError == 10);
CHECK(ErrorSevUnknown == 0 && ErrorSevLow == 2 && ErrorSevMedium == 3 && ErrorSevHigh == 4 &&
      ErrorSevFatal == 5);
CHECK(CMPIErrSrcUnknown == 0 && CMPIErrSrcOther == 1 && CIMObjectHandle == 2);

/* Probable causes */
CHECK(ErrorProbCauseUnknown == 0);
/* The causes run from 0 to 130 without a gap. If an enumerator were inserted without an explicit
   value, those after it would shift, and the first failing line would show where. */
CHECK(ErrorProbCauseOther == 1);
CHECK(Adapter_Card_Error == 2);
CHECK(Application_Subsystem_Failure == 3);
CHECK(Bandwidth_Reduced == 4);
CHECK(Connection_Establishment_Error == 5);
CHECK(Communications_Protocol_Error == 6);
CHECK(Communications_Subsystem_Failure == 7);
CHECK(ConfigurationCustomization_Error == 8);
CHECK(Congestion == 9);
CHECK(Corrupt_Data == 10);
CHECK(CPU_Cycles_Limit_Exceeded == 11);
CHECK(DatasetModem_Error == 12);
CHECK(Degraded_Signal == 13);
CHECK(DTE_DCE_Interface_Error == 14);
CHECK(Enclosure_Door_Open == 15);
CHECK(Equipment_Malfunction == 16);
CHECK(Excessive_Vibration == 17);
CHECK(File_Format_Error == 18);
CHECK(Fire_Detected == 19);
CHECK(Flood_Detected == 20);
CHECK(Framing_Error == 21);
CHECK(HVAC_Problem == 22);
CHECK(Humidity_Unacceptable == 23);
CHECK(IO_Device_Error == 24);
CHECK(Input_Device_Error == 25);
CHECK(LAN_Error == 26);
CHECK(Non_Toxic_Leak_Detected == 27);
CHECK(Local_Node_Transmission_Error == 28);
CHECK(Loss_of_Frame == 29);
CHECK(Loss_of_Signal == 30);
CHECK(Material_Supply_Exhausted == 31);
CHECK(Multiplexer_Problem == 32);
CHECK(Out_of_Memory == 33);
CHECK(Output_Device_Error == 34);
CHECK(Performance_Degraded == 35);
CHECK(Power_Problem == 36);
CHECK(Pressure_Unacceptable == 37);
CHECK(Processor_Problem == 38);
CHECK(Pump_Failure == 39);
CHECK(Queue_Size_Exceeded == 40);
CHECK(Receive_Failure == 41);
CHECK(Receiver_Failure == 42);
CHECK(Remote_Node_Transmission_Error == 43);
CHECK(Resource_at_or_Nearing_Capacity == 44);
CHECK(Response_Time_Excessive == 45);
CHECK(Retransmission_Rate_Excessive == 46);
/* Not to be confused with SoftwareError, which is 4 and belongs to the error types. Only the
   underscore separates the two names, and both are plain integer constants, so the compiler would
   accept either in an integer comparison. */
CHECK(Software_Error == 47);
CHECK(Software_Program_Abnormally_Terminated == 48);
CHECK(Software_Program_Error == 49);
CHECK(Storage_Capacity_Problem == 50);
CHECK(Temperature_Unacceptable == 51);
CHECK(Threshold_Crossed == 52);
CHECK(Timing_Problem == 53);
CHECK(Toxic_Leak_Detected == 54);
CHECK(Transmit_Failure == 55);
CHECK(Transmitter_Failure == 56);
CHECK(Underlying_Resource_Unavailable == 57);
CHECK(Version_Mismatch == 58);
CHECK(Previous_Alert_Cleared == 59);
CHECK(Login_Attempts_Failed == 60);
CHECK(Software_Virus_Detected == 61);
CHECK(Hardware_Security_Breached == 62);
CHECK(Denial_of_Service_Detected == 63);
CHECK(Security_Credential_Mismatch == 64);
CHECK(Unauthorized_Access == 65);
CHECK(Alarm_Received == 66);
CHECK(Loss_of_Pointer == 67);
CHECK(Payload_Mismatch == 68);
CHECK(Transmission_Error == 69);
CHECK(Excessive_Error_Rate == 70);
CHECK(Trace_Problem == 71);
CHECK(Element_Unavailable == 72);
CHECK(Element_Missing == 73);
CHECK(Loss_of_Multi_Frame == 74);
CHECK(Broadcast_Channel_Failure == 75);
CHECK(Invalid_Message_Received == 76);
CHECK(Routing_Failure == 77);
CHECK(Backplane_Failure == 78);
CHECK(Identifier_Duplication == 79);
CHECK(Protection_Path_Failure == 80);
CHECK(Sync_Loss_or_Mismatch == 81);
CHECK(Terminal_Problem == 82);
CHECK(Real_Time_Clock_Failure == 83);
CHECK(Antenna_Failure == 84);
CHECK(Battery_Charging_Failure == 85);
CHECK(Disk_Failure == 86);
CHECK(Frequency_Hopping_Failure == 87);
CHECK(Loss_of_Redundancy == 88);
CHECK(Power_Supply_Failure == 89);
CHECK(Signal_Quality_Problem == 90);
CHECK(Battery_Discharging == 91);
CHECK(Battery_Failure == 92);
CHECK(Commercial_Power_Problem == 93);
CHECK(Fan_Failure == 94);
CHECK(Engine_Failure == 95);
CHECK(Sensor_Failure == 96);
CHECK(Fuse_Failure == 97);
CHECK(Generator_Failure == 98);
CHECK(Low_Battery == 99);
CHECK(Low_Fuel == 100);
CHECK(Low_Water == 101);
CHECK(Explosive_Gas == 102);
CHECK(High_Winds == 103);
CHECK(Ice_Buildup == 104);
CHECK(Smoke == 105);
CHECK(Memory_Mismatch == 106);
CHECK(Out_of_CPU_Cycles == 107);
CHECK(Software_Environment_Problem == 108);
CHECK(Software_Download_Failure == 109);
CHECK(Element_Reinitialized == 110);
/* C enumerators have no scope of their own, so including the header takes up ordinary names such
   as Timeout, Smoke and Congestion in every source that uses it. */
CHECK(Timeout == 111);
CHECK(Logging_Problems == 112);
/* The suffix repeats the value. The plain name Leak_Detected is reserved by an extern declaration
   below. */
CHECK(Leak_Detected_113 == 113);
CHECK(Protection_Mechanism_Failure == 114);
CHECK(Protecting_Resource_Failure == 115);
CHECK(Database_Inconsistency == 116);
CHECK(Authentication_Failure == 117);
CHECK(Breach_of_Confidentiality == 118);
CHECK(Cable_Tamper == 119);
CHECK(Delayed_Information == 120);
CHECK(Duplicate_Information == 121);
CHECK(Information_Missing == 122);
CHECK(Information_Modification == 123);
CHECK(Information_Out_of_Sequence == 124);
CHECK(Key_Expired == 125);
CHECK(Non_Repudiation_Failure == 126);
CHECK(Out_of_Hours_Activity == 127);
CHECK(Out_of_Service == 128);
CHECK(Procedural_Error == 129);
CHECK(Unexpected_Information == 130);

/*
 * Names that only CMPI 2.1 (or the older sfcc copy) has must not exist here.
 * The extern declarations clash with an enumerator or typedef of the same
 * name, so any of them appearing fails the build.
 */
#if defined(CMPIVersion210) || defined(CMPI_VER_210) || defined(CMPI_ptrA) ||                     \
    defined(CMPI_MB_Logging) || defined(CMPI_MB_Tracing) || defined(CMPI_MB_PropertyFiltering) || \
    defined(CMPI_MB_CodepageConversion) || defined(CMPI_argsA) || defined(CMPI_classA) ||         \
    defined(CMPI_filterA) || defined(CMPI_enumerationA)
#error "a CMPI 2.1 (or pre-2.0) name is defined"
#endif
/* Declaring these names needs no definition anywhere, because nothing refers to them and the
   linker never looks for them. An enumerator of the same name in file scope would redeclare the
   identifier as a different kind of symbol, which is an error. Macros are handled by the #if
   above. */
extern int CMPI_RC_NO_MORE_ELEMENTS, CMPI_RC_ERR_SERVER_LIMITS_EXCEEDED,
    CMPI_RC_ERR_QUERY_FEATURE_NOT_SUPPORTED;
extern int CMPI_RC_ERR_NOT_IN_CODEPAGE, CMPI_CPID_SYSTEM, OversubscriptionError, Leak_Detected;
/* These clash with typedefs, which share the ordinary name space with variables. A structure tag
   alone would not clash, since tags have a name space of their own. */
extern int CMPIVersion, CMPIPropertyList, CMPIEnumerationFilter, CMPIThreadFunc;

/* Covers what a static assertion can't express: the text of string macros and the contents of an
   initialised union. It stops at the first mismatch and returns 1, which CTest reports as a
   failure, and returns 0 when everything agrees. */
int main(void) {
    /* Context entry names expand to their own names. */
    static const char *const names[][2] = {
        {CMPIPrincipal, "CMPIPrincipal"},           {CMPIInvocationFlags, "CMPIInvocationFlags"},
        {CMPIInitNameSpace, "CMPIInitNameSpace"},   {CMPIRole, "CMPIRole"},
        {CMPIAcceptLanguage, "CMPIAcceptLanguage"}, {CMPIContentLanguage, "CMPIContentLanguage"},
    };
    /* Dividing by the size of one row counts pairs, not strings: six rows of two pointers are 96
       bytes, and 96 / 16 = 6. A new pair in the table is picked up without changing the loop. */
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
        if (strcmp(names[i][0], names[i][1]) != 0)
            return 1;
            /* CMPI_THREAD_CDECL is empty on Linux (a calling convention would break newThread). */
#define TEXT_(x) #x
/* The extra level lets the argument expand before # is applied. Calling TEXT_ directly would
   produce the text "CMPI_THREAD_CDECL" itself. With the macro defined as empty the result is "",
   while an undefined macro would leave its name and fail the comparison. */
#define TEXT(x) TEXT_(x)
    if (strcmp(TEXT(CMPI_THREAD_CDECL), "") != 0)
        return 1;
    /* "{0}" clears the first union member, which is the eight-byte uint64. */
    CMPIValue v = {0};
    /* Reading uint32 after the initialiser looks at bytes of the same union storage, so it shows
       that they were cleared through the first member. */
    if (v.uint32 != 0 || sizeof(v.uint64) != 8)
        return 1;
    /* A brace initialiser sets uint64, so it keeps all eight bytes. */
    CMPIValue wide = {0x0102030405060708ULL};
    /* Each byte of the constant is different, so a lost or narrowed half shows up. If the first
       member were a 32-bit integer, only 0x05060708 would be stored and the comparison would
       return 1. */
    return wide.uint64 == 0x0102030405060708ULL ? 0 : 1;
}
