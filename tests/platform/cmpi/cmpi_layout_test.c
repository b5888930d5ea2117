/*
 * Sizes and member offsets of the CMPI 2.0 structures on LP64 Linux, and the
 * constants whose values other binaries depend on. A mismatch fails the build
 * of this file; main only exists so that CTest can run it.
 */
#include <cmpift.h>
#include <stddef.h>

#define CHECK(expr) _Static_assert(expr, #expr)

/* Value containers */
CHECK(sizeof(CMPIValuePtr) == 16);
CHECK(sizeof(CMPIValue) == 16);
CHECK(sizeof(CMPIData) == 24);
CHECK(sizeof(CMPIStatus) == 16);
CHECK(offsetof(CMPIData, type) == 0);
CHECK(offsetof(CMPIData, state) == 2);
CHECK(offsetof(CMPIData, value) == 8);
CHECK(offsetof(CMPIStatus, msg) == 8);
CHECK(offsetof(CMPIValuePtr, length) == 8);

/* Scalar types */
CHECK(sizeof(CMPIBoolean) == 1 && sizeof(CMPIChar16) == 2);
CHECK(sizeof(CMPIUint8) == 1 && sizeof(CMPIUint16) == 2 && sizeof(CMPIUint32) == 4 && sizeof(CMPIUint64) == 8);
CHECK(sizeof(CMPISint8) == 1 && sizeof(CMPISint16) == 2 && sizeof(CMPISint32) == 4 && sizeof(CMPISint64) == 8);
CHECK(sizeof(CMPIReal32) == 4 && sizeof(CMPIReal64) == 8);
CHECK(sizeof(CMPICount) == 4 && sizeof(CMPIType) == 2 && sizeof(CMPIValueState) == 2 && sizeof(CMPIFlags) == 4);
CHECK(sizeof(CMPIrc) == 4 && sizeof(CMPISeverity) == 4 && sizeof(CMPIPredOp) == 4);
CHECK(sizeof(CMPIErrorProbableCause) == 4 && sizeof(CMPIErrorType) == 4);

/* Broker */
CHECK(sizeof(CMPIBroker) == 40);
CHECK(offsetof(CMPIBroker, bft) == 8 && offsetof(CMPIBroker, eft) == 16);
CHECK(offsetof(CMPIBroker, xft) == 24 && offsetof(CMPIBroker, mft) == 32);
CHECK(sizeof(CMPIBrokerFT) == 160);
CHECK(offsetof(CMPIBrokerFT, brokerVersion) == 4);
CHECK(offsetof(CMPIBrokerFT, brokerName) == 8);
CHECK(offsetof(CMPIBrokerFT, prepareAttachThread) == 16);
CHECK(offsetof(CMPIBrokerFT, enumerateInstanceNames) == 48);
CHECK(offsetof(CMPIBrokerFT, invokeMethod) == 136);
CHECK(offsetof(CMPIBrokerFT, getProperty) == 152);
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
CHECK(sizeof(CMPIInstanceMI) == 16 && sizeof(CMPIMethodMI) == 16 && sizeof(CMPIAssociationMI) == 16);
CHECK(sizeof(CMPIPropertyMI) == 16 && sizeof(CMPIIndicationMI) == 16);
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
CHECK(CMPI_uint8 == 0x80 && CMPI_uint16 == 0x90 && CMPI_uint32 == 0xA0 && CMPI_uint64 == 0xB0);
CHECK(CMPI_sint8 == 0xC0 && CMPI_sint16 == 0xD0 && CMPI_sint32 == 0xE0 && CMPI_sint64 == 0xF0);
CHECK(CMPI_instance == 0x1000 && CMPI_ref == 0x1100 && CMPI_args == 0x1200 && CMPI_class == 0x1300);
CHECK(CMPI_filter == 0x1400 && CMPI_enumeration == 0x1500 && CMPI_string == 0x1600 && CMPI_chars == 0x1700);
CHECK(CMPI_dateTime == 0x1800 && CMPI_ptr == 0x1900 && CMPI_charsptr == 0x1A00 && CMPI_ARRAY == 0x2000);
CHECK(CMPI_SIMPLE == CMPI_boolean && CMPI_REAL == CMPI_real32 && CMPI_UINT == CMPI_uint8);
CHECK(CMPI_SINT == CMPI_INTEGER && CMPI_SINT == CMPI_sint8 && CMPI_ENC == CMPI_instance);
CHECK(CMPI_classNameString == CMPI_chars && CMPI_dateTimeString == CMPI_nameString);
CHECK(CMPI_stringA == 0x3600 && CMPI_refA == 0x3100 && CMPI_instanceA == 0x3000 && CMPI_uint16A == 0x2090);
CHECK(CMPI_integerString == 0x16F0 && CMPI_numericString == 0x16FC && CMPI_booleanString == 0x1602);
CHECK(CMPI_keyInteger == CMPI_sint64 && CMPI_keyString == CMPI_string && CMPI_keyRef == CMPI_ref);

/* Value states, return codes, flags, capabilities, versions */
CHECK(CMPI_goodValue == 0 && CMPI_nullValue == 0x100 && CMPI_keyValue == 0x200);
CHECK(CMPI_notFound == 0x400 && CMPI_badValue == 0x8000);
CHECK(CMPI_RC_ERR_METHOD_NOT_FOUND == 17 && CMPI_RC_DO_NOT_UNLOAD == 50 && CMPI_RC_NEVER_UNLOAD == 51);
CHECK(CMPI_RC_ERR_INVALID_HANDLE == 60 && CMPI_RC_ERR_INVALID_DATA_TYPE == 61);
CHECK(CMPI_RC_ERROR_SYSTEM == 100 && CMPI_RC_ERROR == 200);
CHECK(CMPI_FLAG_LocalOnly == 1 && CMPI_FLAG_DeepInheritance == 2);
CHECK(CMPI_FLAG_IncludeQualifiers == 4 && CMPI_FLAG_IncludeClassOrigin == 8);
CHECK(CMPI_MB_Supports_PropertyMI == CMPI_MB_OSEncapsulationSupport);
CHECK(CMPI_MB_Supports_Extended_Error == 0x8000 && CMPI_MB_QueryNormalization == 0x31);
CHECK(CMPICurrentVersion == 200);
CHECK(CMPI_PredOp_Or == 14 && CMPI_DEV_DEBUG == 4 && CMPI_LEV_VERBOSE == 3);
CHECK(ErrorSevLow == 2 && Oversubscription_Error == 8 && CIMObjectHandle == 2);
CHECK(Leak_Detected_113 == 113 && Unexpected_Information == 130 && Timeout == 111);

int main(void) {
    /* "{0}" clears the first union member, which is the eight-byte uint64. */
    CMPIValue v = {0};
    return v.uint32 == 0 && sizeof(v.uint64) == 8 ? 0 : 1;
}
