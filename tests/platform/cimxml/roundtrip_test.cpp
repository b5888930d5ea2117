// Every value kind through the CIM-XML module and back: simple types, escapes,
// date-times and intervals, references in each path form, embedded instances,
// arrays of each, argument lists, return values, errors and whole requests.
#include "cimxml_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

using namespace xcu::test;
using namespace xcu::cimxml;

// The struct is value-initialised first, so its state is zero, which CMPI reads as a good value.
// The tests hand the result to show() and compare that text with the text of what was decoded.
CMPIData scalar(CMPIType type, CMPIValue v) {
    CMPIData d{};
    d.type = type;
    d.value = v;
    return d;
}

// Sends values as the output arguments of a METHODRESPONSE and reads them back.
Owned<CMPIArgs> round_trip_args(const CMPIArgs *args, Response &rsp) {
    std::string xml;
    CMPIData ret{};
    // The same return value, 4096 as uint32, travels with each call, so the tests that use this
    // helper check the return value's type and number next to the arguments.
    ret.type = CMPI_uint32;
    ret.value.uint32 = 4096;
    Status st = encode_method_response(xml, "7", "InstallFromURI", ret, args);
    // EXPECT is used here and not ASSERT, because GoogleTest's ASSERT macros need a function that
    // returns void. A failed encode therefore does not stop the helper: decoding still runs on
    // whatever text is there.
    EXPECT_TRUE(st.ok()) << st.description;
    st = decode_response(xml, rsp);
    EXPECT_TRUE(st.ok()) << st.description << "\n" << xml;
    EXPECT_EQ(rsp.return_value.get().type, CMPI_uint32);
    EXPECT_EQ(rsp.return_value.get().value.uint32, 4096u);
    // The arguments are moved out of the caller's Response. Later checks must go through the
    // returned handle and not through rsp.out_params.
    return std::move(rsp.out_params);
}

// All values travel in one argument list and are looked up by name afterwards, so each row needs
// its own name. Type and value are compared apart, since two types can print the same text.
TEST(CimXmlRoundTrip, EverySimpleTypeKeepsTypeAndValue) {
    struct Case {
        const char *name;
        CMPIType type;
        CMPIValue value;
    };
    // Starts from a value-initialised union and lets the row set the one member that matches its
    // CMPI type. The row's type and the member it sets must agree, or the encoder reads another
    // member than the one written.
    auto v = [](auto set) {
        CMPIValue x{};
        set(x);
        return x;
    };
    // The rows sit at the edges. Integers use the largest unsigned and smallest signed values,
    // 0x20AC needs three bytes in UTF-8, and '<' needs escaping. The float is the largest finite
    // one, 0.1 has no exact binary form and 4.9e-324 is the smallest positive double, so lost
    // digits show up. The smallest signed values are spelled as a subtraction because the literal
    // without its minus sign would not fit the type.
    const Case cases[] = {
        {"bTrue", CMPI_boolean, v([](CMPIValue &x) { x.boolean = 1; })},
        {"bFalse", CMPI_boolean, v([](CMPIValue &x) { x.boolean = 0; })},
        {"c16", CMPI_char16, v([](CMPIValue &x) { x.char16 = 0x20AC; })},
        {"c16lt", CMPI_char16, v([](CMPIValue &x) { x.char16 = '<'; })},
        {"u8", CMPI_uint8, v([](CMPIValue &x) { x.uint8 = 255; })},
        {"u16", CMPI_uint16, v([](CMPIValue &x) { x.uint16 = 65535; })},
        {"u32", CMPI_uint32, v([](CMPIValue &x) { x.uint32 = 4294967295u; })},
        {"u64", CMPI_uint64, v([](CMPIValue &x) { x.uint64 = 18446744073709551615ULL; })},
        {"s8", CMPI_sint8, v([](CMPIValue &x) { x.sint8 = -128; })},
        {"s16", CMPI_sint16, v([](CMPIValue &x) { x.sint16 = -32768; })},
        {"s32", CMPI_sint32, v([](CMPIValue &x) { x.sint32 = -2147483647 - 1; })},
        {"s64", CMPI_sint64, v([](CMPIValue &x) { x.sint64 = -9223372036854775807LL - 1; })},
        {"r32", CMPI_real32, v([](CMPIValue &x) { x.real32 = 3.4028235e38f; })},
        {"r64", CMPI_real64, v([](CMPIValue &x) { x.real64 = 0.1; })},
        {"r64tiny", CMPI_real64, v([](CMPIValue &x) { x.real64 = 4.9e-324; })},
        {"r64inf", CMPI_real64,
         v([](CMPIValue &x) { x.real64 = -std::numeric_limits<double>::infinity(); })},
    };
    Owned<CMPIArgs> args(native_new_CMPIArgs(nullptr));
    for (const Case &c : cases)
        ASSERT_EQ(args->ft->addArg(args.get(), c.name, &c.value, c.type).rc, CMPI_RC_OK);
    Response rsp;
    Owned<CMPIArgs> back = round_trip_args(args.get(), rsp);
    // Comparing the count first catches arguments that were dropped or added, which the lookups by
    // name below would not all reveal. An ASSERT is enough to stop here, as the rest would only
    // repeat the failure.
    ASSERT_EQ(back->ft->getArgCount(back.get(), nullptr), std::size(cases));
    for (const Case &c : cases) {
        CMPIStatus rc{};
        const CMPIData got = back->ft->getArg(back.get(), c.name, &rc);
        ASSERT_EQ(rc.rc, CMPI_RC_OK) << c.name;
        EXPECT_EQ(got.type, c.type) << c.name;
        EXPECT_EQ(show(got), show(scalar(c.type, c.value))) << c.name;
    }
    // NaN gets its own round trip because it is unequal even to itself, so it is tested with isnan
    // and not by comparing values. It goes as real32, while the infinity in the table goes as
    // real64.
    const CMPIData nan = [] {
        CMPIData d{};
        d.type = CMPI_real32;
        d.value.real32 = std::numeric_limits<float>::quiet_NaN();
        return d;
    }();
    // A fresh list replaces the first one, so the second message holds the NaN argument alone.
    args.reset(native_new_CMPIArgs(nullptr));
    args->ft->addArg(args.get(), "nan", &nan.value, nan.type);
    Response rsp2;
    back = round_trip_args(args.get(), rsp2);
    EXPECT_TRUE(std::isnan(back->ft->getArg(back.get(), "nan", nullptr).value.real32));
}

// Each text aims at one hazard. Markup characters and "]]>" may not stand bare in character data,
// a parser turns a bare carriage return into a line feed, and outer spaces are easily trimmed.
// "&amp;" must not be unescaped twice into "&", and the empty string must still arrive as a
// string.
TEST(CimXmlRoundTrip, StringsKeepEveryCharacterThroughEscapes) {
    const char *texts[] = {"a<b>&c\"d'e",
                           "  leading and trailing  ",
                           "line\nbreak\r\nand\ttab",
                           "]]> in text",
                           "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC",
                           "&amp; stays literal",
                           ""};
    Owned<CMPIArgs> args(native_new_CMPIArgs(nullptr));
    int i = 0;
    // For CMPI_chars the CMPI convention is to pass the character pointer itself in place of a
    // CMPIValue pointer, hence the cast of t and not of its address. The names run from s0 to s6.
    for (const char *t : texts)
        args->ft->addArg(args.get(), ("s" + std::to_string(i++)).c_str(),
                         reinterpret_cast<const CMPIValue *>(t), CMPI_chars);
    Response rsp;
    Owned<CMPIArgs> back = round_trip_args(args.get(), rsp);
    // The counter starts over so that the second loop builds the same names in the same order and
    // pairs each answer with its text.
    i = 0;
    for (const char *t : texts) {
        const CMPIData d =
            back->ft->getArg(back.get(), ("s" + std::to_string(i++)).c_str(), nullptr);
        // The value went in as CMPI_chars, but the decoded argument is a CMPIString object and has
        // the type CMPI_string.
        EXPECT_EQ(d.type, CMPI_string);
        EXPECT_EQ(text(d.value.string), t);
    }
}

TEST(CimXmlRoundTrip, DateTimesAndIntervals) {
    Owned<CMPIArgs> args(native_new_CMPIArgs(nullptr));
    // A time stamp on a leap day with a positive offset, an interval of 12 days 03:04:05 and 6
    // microseconds, and a time stamp at the end of a year with a negative offset. Each has the 25
    // characters of the CIM date-time format.
    const char *forms[] = {"20240229123456.789012+060", "00000012030405.000006:000",
                           "19991231235959.999999-300"};
    int i = 0;
    for (const char *f : forms) {
        // dt is released at the end of each turn, while the list is encoded after the loop. The
        // test thus relies on addArg not holding on to the borrowed object.
        Owned<CMPIDateTime> dt(native_new_CMPIDateTime_fromChars(f, nullptr));
        CMPIValue v{};
        v.dateTime = dt.get();
        args->ft->addArg(args.get(), ("d" + std::to_string(i++)).c_str(), &v, CMPI_dateTime);
    }
    Response rsp;
    Owned<CMPIArgs> back = round_trip_args(args.get(), rsp);
    i = 0;
    for (const char *f : forms) {
        const CMPIData d =
            back->ft->getArg(back.get(), ("d" + std::to_string(i++)).c_str(), nullptr);
        // The type must be settled before the next lines follow the dateTime pointer. With another
        // type the union would hold something else, so this check has to stop the test.
        ASSERT_EQ(d.type, CMPI_dateTime) << f;
        EXPECT_EQ(text(d.value.dateTime->ft->getStringFormat(d.value.dateTime, nullptr)), f);
        // The character at index 21 follows 14 digits, a dot and 6 digits. It is ':' in an
        // interval and the sign of the UTC offset in a time stamp, so the second form expects true
        // and the other two false.
        EXPECT_EQ(d.value.dateTime->ft->isInterval(d.value.dateTime, nullptr) != 0, f[21] == ':');
    }
}

// A path with keys of each kind, a reference key among them.
Owned<CMPIObjectPath> keyed_path(const char *ns, const char *host) {
    Owned<CMPIObjectPath> op = path(ns, "X_Port");
    // The host is optional because it helps to decide the path element that is written: with a
    // host and a namespace the reference goes out as INSTANCEPATH, with the namespace alone as
    // LOCALINSTANCEPATH.
    if (host)
        op->ft->setHostname(op.get(), host);
    // These are variables because addKey takes an address. All members of a union start at the
    // same address, so a pointer to a plain uint16 can stand in for a CMPIValue pointer as long as
    // the type passed with it matches.
    CMPIUint16 port = 5989;
    CMPIBoolean on = 1;
    CMPISint32 neg = -7;
    // The quote and the '<' make this key fail if escaping is left out on the way out or undone
    // wrongly on the way back. expect_keys looks for exactly this text.
    op->ft->addKey(op.get(), "Name", reinterpret_cast<const CMPIValue *>("eth\"0<"), CMPI_chars);
    op->ft->addKey(op.get(), "Port", reinterpret_cast<CMPIValue *>(&port), CMPI_uint16);
    op->ft->addKey(op.get(), "On", reinterpret_cast<CMPIValue *>(&on), CMPI_boolean);
    op->ft->addKey(op.get(), "Neg", reinterpret_cast<CMPIValue *>(&neg), CMPI_sint32);
    // The referenced path has a namespace of its own, which must survive even when the outer path
    // is built without one. sys is released on return, so the result depends on addKey having
    // taken a copy.
    Owned<CMPIObjectPath> sys = path("root/cimv2", "X_System");
    sys->ft->addKey(sys.get(), "Name", reinterpret_cast<const CMPIValue *>("node0"), CMPI_chars);
    CMPIValue ref{};
    ref.ref = sys.get();
    op->ft->addKey(op.get(), "System", &ref, CMPI_ref);
    return op;
}

// typed: the path of an instance, whose key properties give the keys their types.
void expect_keys(const CMPIObjectPath *op, bool typed = false) {
    // A failed ASSERT in this helper returns from the helper alone; the calling test goes on. The
    // expected names and values mirror keyed_path, so the two must be changed together.
    CMPIStatus rc{};
    EXPECT_EQ(text(op->ft->getClassName(op, &rc)), "X_Port");
    // The count is 5: four plain keys and the reference. It guards against keys that were lost,
    // doubled or added.
    ASSERT_EQ(op->ft->getKeyCount(op, &rc), 5u);
    EXPECT_EQ(text(op->ft->getKey(op, "Name", &rc).value.string), "eth\"0<");
    // KEYVALUE carries only "numeric": unsigned numbers come back as uint64.
    const CMPIData port = op->ft->getKey(op, "Port", &rc);
    EXPECT_EQ(port.type, typed ? CMPI_uint16 : CMPI_uint64);
    // The union member that is read has to follow the type that is expected. A typed key is read
    // as uint16 and an untyped one as uint64, and both are then compared with 5989.
    EXPECT_EQ(typed ? port.value.uint16 : port.value.uint64, 5989u);
    const CMPIData on = op->ft->getKey(op, "On", &rc);
    EXPECT_EQ(on.type, CMPI_boolean);
    EXPECT_EQ(on.value.boolean, 1);
    const CMPIData neg = op->ft->getKey(op, "Neg", &rc);
    // The minus sign sends an untyped number to sint64, where the port above, without a sign,
    // became uint64.
    EXPECT_EQ(neg.type, typed ? CMPI_sint32 : CMPI_sint64);
    EXPECT_EQ(typed ? neg.value.sint32 : neg.value.sint64, -7);
    const CMPIData sys = op->ft->getKey(op, "System", &rc);
    // Checked with ASSERT because the lines below go through the ref pointer, which has meaning
    // for this type alone.
    ASSERT_EQ(sys.type, CMPI_ref);
    EXPECT_EQ(text(sys.value.ref->ft->getNameSpace(sys.value.ref, &rc)), "root/cimv2");
    EXPECT_EQ(text(sys.value.ref->ft->getKey(sys.value.ref, "Name", &rc).value.string), "node0");
}

TEST(CimXmlRoundTrip, RealKeysComeBackAsReals) {
    // KEYVALUE says only "numeric", and the shortest text of some reals has
    // neither fraction nor exponent; integers keep their integer types.
    struct Case {
        CMPIType type;
        CMPIValue value;
        CMPIType back;
    };
    auto real = [](double d) {
        CMPIValue v{};
        v.real64 = d;
        return v;
    };
    CMPIValue big{};
    // The largest uint64 is the counterpart to the reals: 18446744073709551615 still fits an
    // integer type, so it must not turn into a real.
    big.uint64 = std::numeric_limits<CMPIUint64>::max();
    // The first row is minus 2 to the power of 64. Written without fraction or exponent it looks
    // like an integer, yet it lies outside the range of both 64-bit integer types, so it has to
    // come back as a real. Infinity and NaN have no digits at all and must still be taken as
    // numbers.
    const Case cases[] = {
        {CMPI_real64, real(-18446744073709551616.0), CMPI_real64},
        {CMPI_real64, real(1e300), CMPI_real64},
        {CMPI_real64, real(std::numeric_limits<double>::infinity()), CMPI_real64},
        {CMPI_real64, real(std::numeric_limits<double>::quiet_NaN()), CMPI_real64},
        {CMPI_uint64, big, CMPI_uint64},
    };
    for (const Case &c : cases) {
        Owned<CMPIObjectPath> op = path("root/cimv2", "X");
        op->ft->addKey(op.get(), "K", &c.value, c.type);
        // item borrows the path from op and does not own it, so op has to outlive the encode call.
        // Both live until the end of this turn.
        CMPIData item{};
        item.type = CMPI_ref;
        item.value.ref = op.get();
        std::string xml;
        ASSERT_TRUE(encode_imethod_response(xml, "1", "EnumerateInstanceNames",
                                            ReturnForm::InstanceNames, {&item, 1}, {})
                        .ok());
        Response rsp;
        const Status st = decode_response(xml, rsp);
        ASSERT_TRUE(st.ok()) << st.description << "\n" << xml;
        // back points into rsp and is valid for as long as rsp is. at() throws if the answer came
        // back without items, where an index would read past the end.
        const CMPIObjectPath *back = rsp.items.at(0).get().value.ref;
        const CMPIData k = back->ft->getKey(back, "K", nullptr);
        EXPECT_EQ(k.type, c.back) << xml;
        // Comparing the text from show() also works for the NaN row, where comparing the two
        // doubles would fail.
        EXPECT_EQ(show(k), show(scalar(c.type, c.value))) << xml;
    }
}

// The path element follows from what the path knows: host and namespace give INSTANCEPATH, a
// namespace alone gives LOCALINSTANCEPATH, and neither gives a bare INSTANCENAME. The keys must be
// the same in all three.
TEST(CimXmlRoundTrip, ReferencesInEveryPathForm) {
    struct Case {
        const char *ns;
        const char *host;
        const char *form;
    };
    const Case cases[] = {{"zav/xcu0/cimv2", "xcu0.local", "INSTANCEPATH"},
                          {"root/cimv2", nullptr, "LOCALINSTANCEPATH"},
                          {nullptr, nullptr, "<INSTANCENAME"}};
    for (const Case &c : cases) {
        Owned<CMPIObjectPath> op = keyed_path(c.ns, c.host);
        Owned<CMPIArgs> args(native_new_CMPIArgs(nullptr));
        CMPIValue v{};
        v.ref = op.get();
        args->ft->addArg(args.get(), "Ref", &v, CMPI_ref);
        std::string xml;
        // A null type with the state CMPI_badValue tells the encoder that there is no return
        // value. The element is then left out, and the decoded return value is checked below for
        // the same state.
        ASSERT_TRUE(encode_method_response(xml, "1", "M", CMPIData{CMPI_null, CMPI_badValue, {}},
                                           args.get())
                        .ok());
        // The third row's form already starts with '<', so the bracket is added for the first two
        // alone. The text searched for becomes "<VALUE.REFERENCE><INSTANCEPATH" in the first row
        // and "<VALUE.REFERENCE><INSTANCENAME" in the last.
        EXPECT_NE(
            xml.find(std::string("<VALUE.REFERENCE>") + (c.form[0] == '<' ? "" : "<") + c.form),
            std::string::npos)
            << xml;
        Response rsp;
        ASSERT_TRUE(decode_response(xml, rsp).ok());
        EXPECT_EQ(rsp.return_value.get().state, CMPI_badValue) << "no RETURNVALUE was sent";
        const CMPIData d = rsp.out_params->ft->getArg(rsp.out_params.get(), "Ref", nullptr);
        ASSERT_EQ(d.type, CMPI_ref);
        // The untyped check applies, because no instance comes with the reference whose properties
        // could give the keys their types.
        expect_keys(d.value.ref);
        // A part that was not sent reads back as empty text, so the null in the table is turned
        // into "" for the comparison.
        EXPECT_EQ(text(d.value.ref->ft->getNameSpace(d.value.ref, nullptr)), c.ns ? c.ns : "");
        EXPECT_EQ(text(d.value.ref->ft->getHostname(d.value.ref, nullptr)), c.host ? c.host : "");
    }
}

// Builds one instance with every kind of property that expect_sample checks: plain, escaped, null,
// arrays with gaps, a reference and embedded instances. The local objects are released on return,
// so the instance must hold its own copies. A change here needs the same change in expect_sample.
Owned<CMPIInstance> sample_instance() {
    Owned<CMPIObjectPath> op = keyed_path("zav/cimv2", nullptr);
    Owned<CMPIInstance> inst(native_new_CMPIInstance(op.get(), nullptr));
    CMPIUint32 state = 7;
    inst->ft->setProperty(inst.get(), "JobState", reinterpret_cast<CMPIValue *>(&state),
                          CMPI_uint32);
    inst->ft->setProperty(inst.get(), "Caption", reinterpret_cast<const CMPIValue *>("<b>&"),
                          CMPI_chars);
    // A null value with an explicit type: the property exists and is uint16 but has no value. Both
    // facts are checked after decoding.
    inst->ft->setProperty(inst.get(), "Unset", nullptr, CMPI_uint16);
    // The array has three places and the loop fills two, with 0 and 1. The third stays null and
    // must come back as a null element, not vanish and shorten the array.
    Owned<CMPIArray> codes(native_new_CMPIArray(3, CMPI_uint16, nullptr));
    for (CMPIUint16 i = 0; i < 2; ++i)
        codes->ft->setElementAt(codes.get(), i, reinterpret_cast<CMPIValue *>(&i), CMPI_uint16);
    CMPIValue a{};
    a.array = codes.get();
    inst->ft->setProperty(inst.get(), "Codes", &a, CMPI_uint16A);
    Owned<CMPIArray> names(native_new_CMPIArray(2, CMPI_string, nullptr));
    for (CMPICount i = 0; i < 2; ++i) {
        CMPIValue s{};
        // The chars member of the union is not const, so the literal needs the cast. Nothing in
        // this function writes through it.
        s.chars = const_cast<char *>(i ? "b&" : "a<");
        names->ft->setElementAt(names.get(), i, &s, CMPI_chars);
    }
    a.array = names.get();
    inst->ft->setProperty(inst.get(), "Names", &a, CMPI_stringA);
    Owned<CMPIObjectPath> owner = path("root/cimv2", "X_Owner");
    owner->ft->addKey(owner.get(), "Id", reinterpret_cast<const CMPIValue *>("o1"), CMPI_chars);
    CMPIValue r{};
    r.ref = owner.get();
    inst->ft->setProperty(inst.get(), "Owner", &r, CMPI_ref);
    // An embedded instance that itself embeds one.
    Owned<CMPIInstance> inner(
        native_new_CMPIInstance(path("root/cimv2", "X_Inner").get(), nullptr));
    inner->ft->setProperty(inner.get(), "Text", reinterpret_cast<const CMPIValue *>("x<y"),
                           CMPI_chars);
    // The nesting is built from the inside out: inner is complete before it goes into middle, and
    // middle before it goes into inst. Were middle stored first and filled afterwards, a copying
    // setProperty would have kept an empty one.
    Owned<CMPIInstance> middle(
        native_new_CMPIInstance(path("root/cimv2", "X_Middle").get(), nullptr));
    CMPIValue e{};
    e.inst = inner.get();
    middle->ft->setProperty(middle.get(), "Inner", &e, CMPI_instance);
    e.inst = middle.get();
    inst->ft->setProperty(inst.get(), "Embedded", &e, CMPI_instance);
    // One of the two places is filled, so the list checks a null among embedded instances as well
    // as the instance itself.
    Owned<CMPIArray> list(native_new_CMPIArray(2, CMPI_instance, nullptr));
    e.inst = inner.get();
    list->ft->setElementAt(list.get(), 0, &e, CMPI_instance);
    a.array = list.get();
    inst->ft->setProperty(inst.get(), "EmbeddedList", &a, CMPI_instanceA);
    return inst;
}

void expect_sample(const CMPIInstance *inst) {
    CMPIStatus rc{};
    EXPECT_EQ(inst->ft->getProperty(inst, "JobState", &rc).value.uint32, 7u);
    EXPECT_EQ(text(inst->ft->getProperty(inst, "Caption", &rc).value.string), "<b>&");
    // A null property must keep its declared type, so type and state are both checked. The state
    // is a set of flags, hence the test of one bit and not of equality.
    const CMPIData unset = inst->ft->getProperty(inst, "Unset", &rc);
    EXPECT_EQ(unset.type, CMPI_uint16);
    EXPECT_TRUE(unset.state & CMPI_nullValue);
    const CMPIData codes = inst->ft->getProperty(inst, "Codes", &rc);
    ASSERT_EQ(codes.type, CMPI_uint16A);
    ASSERT_EQ(codes.value.array->ft->getSize(codes.value.array, &rc), 3u);
    // The elements were filled with their own index, so element 1 holds 1. Element 2 was left
    // unset and has to be null.
    EXPECT_EQ(codes.value.array->ft->getElementAt(codes.value.array, 1, &rc).value.uint16, 1);
    EXPECT_TRUE(codes.value.array->ft->getElementAt(codes.value.array, 2, &rc).state &
                CMPI_nullValue);
    const CMPIData names = inst->ft->getProperty(inst, "Names", &rc);
    ASSERT_EQ(names.type, CMPI_stringA);
    EXPECT_EQ(text(names.value.array->ft->getElementAt(names.value.array, 1, &rc).value.string),
              "b&");
    const CMPIData owner = inst->ft->getProperty(inst, "Owner", &rc);
    ASSERT_EQ(owner.type, CMPI_ref);
    EXPECT_EQ(text(owner.value.ref->ft->getKey(owner.value.ref, "Id", &rc).value.string), "o1");
    // Goes down two levels, from Embedded to Inner to Text. The '<' in "x<y" must survive the
    // escaping of the value itself and that of each instance wrapped around it, so one unescape
    // too many or too few shows here.
    const CMPIData emb = inst->ft->getProperty(inst, "Embedded", &rc);
    ASSERT_EQ(emb.type, CMPI_instance);
    const CMPIData inner = emb.value.inst->ft->getProperty(emb.value.inst, "Inner", &rc);
    ASSERT_EQ(inner.type, CMPI_instance);
    EXPECT_EQ(text(inner.value.inst->ft->getProperty(inner.value.inst, "Text", &rc).value.string),
              "x<y");
    const CMPIData list = inst->ft->getProperty(inst, "EmbeddedList", &rc);
    ASSERT_EQ(list.type, CMPI_instanceA);
    const CMPIData first = list.value.array->ft->getElementAt(list.value.array, 0, &rc);
    ASSERT_EQ(first.type, CMPI_instance);
    // The first list element is known by its class name, which shows that an embedded instance
    // brings its class along.
    EXPECT_EQ(text(first.value.inst->ft->getObjectPath(first.value.inst, &rc)
                       ->ft->getClassName(
                           first.value.inst->ft->getObjectPath(first.value.inst, &rc), &rc)),
              "X_Inner");
    EXPECT_TRUE(list.value.array->ft->getElementAt(list.value.array, 1, &rc).state &
                CMPI_nullValue);
}

// The same instance goes out in three answer forms that carry more or less of its path. The
// content must be equal each time; what differs is where namespace, host and keys come from.
TEST(CimXmlRoundTrip, InstancesInEachAnswerForm) {
    Owned<CMPIInstance> inst = sample_instance();
    CMPIData item{};
    item.type = CMPI_instance;
    item.value.inst = inst.get();
    const ReturnForm forms[] = {ReturnForm::NamedInstances, ReturnForm::ObjectsWithPath,
                                ReturnForm::Instance};
    for (ReturnForm form : forms) {
        std::string xml;
        EncodeOptions opt;
        opt.host = "xcu0";
        const Status st =
            encode_imethod_response(xml, "9", "EnumerateInstances", form, {&item, 1}, {}, opt);
        ASSERT_TRUE(st.ok()) << st.description;
        Response rsp;
        DecodeOptions dopt;
        // This name differs from the instance's own "zav/cimv2", so the checks below can tell a
        // namespace that was sent from one that was filled in by the decoder.
        dopt.default_namespace = "request/ns";
        const Status ds = decode_response(xml, rsp, dopt);
        ASSERT_TRUE(ds.ok()) << ds.description << "\n" << xml;
        ASSERT_EQ(rsp.items.size(), 1u);
        const CMPIInstance *got = rsp.items[0].get().value.inst;
        expect_sample(got);
        const CMPIObjectPath *op = got->ft->getObjectPath(got, nullptr);
        // This form carries the instance without its name, so there are no keys to check and the
        // namespace is the default from the options.
        if (form == ReturnForm::Instance) {
            EXPECT_EQ(text(op->ft->getNameSpace(op, nullptr)), "request/ns");
            continue;
        }
        // The typed check applies, because the instance travels along and its key properties give
        // the keys their exact types, such as uint16 for the port.
        expect_keys(op, true);
        // ObjectsWithPath sends the full path, so its own namespace and the encoder's host come
        // back. NamedInstances sends the name alone: the namespace is taken from the options and
        // the host stays empty.
        EXPECT_EQ(text(op->ft->getNameSpace(op, nullptr)),
                  form == ReturnForm::ObjectsWithPath ? "zav/cimv2" : "request/ns");
        EXPECT_EQ(text(op->ft->getHostname(op, nullptr)),
                  form == ReturnForm::ObjectsWithPath ? "xcu0" : "");
    }
}

TEST(CimXmlRoundTrip, ArraysOfEveryKindAndEmbeddedArguments) {
    Owned<CMPIArgs> args(native_new_CMPIArgs(nullptr));
    const CMPIType types[] = {CMPI_boolean, CMPI_char16, CMPI_uint8,  CMPI_uint16,
                              CMPI_uint32,  CMPI_uint64, CMPI_sint8,  CMPI_sint16,
                              CMPI_sint32,  CMPI_sint64, CMPI_real32, CMPI_real64};
    for (CMPIType t : types) {
        // Two places, one of them filled below, so each type is tested with a value followed by a
        // null.
        Owned<CMPIArray> a(native_new_CMPIArray(2, t, nullptr));
        CMPIValue v{};
        // Serves boolean and all the integer types at once: on a little-endian machine the
        // narrower members share the low byte and read 1 too. The reals need their own assignment
        // because 1.0 has another bit pattern, and char16 needs a letter because character 1 is
        // not allowed in XML 1.0.
        v.uint64 = 1;
        if (t == CMPI_real32)
            v.real32 = 1;
        if (t == CMPI_real64)
            v.real64 = 1;
        if (t == CMPI_char16)
            v.char16 = 'A';
        a->ft->setElementAt(a.get(), 0, &v, t);
        CMPIValue av{};
        av.array = a.get();
        // The type's own name serves as the argument name, which keeps the names unique and lets
        // the second loop find each array again. The array type is the element type with the
        // CMPI_ARRAY bit set.
        args->ft->addArg(args.get(), type_name(t), &av, static_cast<CMPIType>(t | CMPI_ARRAY));
    }
    Owned<CMPIArray> dates(native_new_CMPIArray(1, CMPI_dateTime, nullptr));
    // One million microseconds with the interval flag set: an interval of one second.
    Owned<CMPIDateTime> dt(native_new_CMPIDateTime_fromBinary(1000000, 1, nullptr));
    CMPIValue v{};
    v.dateTime = dt.get();
    dates->ft->setElementAt(dates.get(), 0, &v, CMPI_dateTime);
    v.array = dates.get();
    args->ft->addArg(args.get(), "dates", &v, CMPI_dateTimeA);
    Owned<CMPIArray> refs(native_new_CMPIArray(2, CMPI_ref, nullptr));
    Owned<CMPIObjectPath> op = keyed_path("root/cimv2", nullptr);
    v.ref = op.get();
    // Here the second place is filled and the first stays null, the reverse of the arrays above,
    // so a leading null must keep its place as well.
    refs->ft->setElementAt(refs.get(), 1, &v, CMPI_ref);
    v.array = refs.get();
    args->ft->addArg(args.get(), "refs", &v, CMPI_refA);
    Owned<CMPIInstance> inst = sample_instance();
    v.inst = inst.get();
    args->ft->addArg(args.get(), "inst", &v, CMPI_instance);
    args->ft->addArg(args.get(), "nothing", nullptr, CMPI_string);

    Response rsp;
    Owned<CMPIArgs> back = round_trip_args(args.get(), rsp);
    for (CMPIType t : types) {
        const CMPIData d = back->ft->getArg(back.get(), type_name(t), nullptr);
        ASSERT_EQ(d.type, t | CMPI_ARRAY) << type_name(t);
        ASSERT_EQ(d.value.array->ft->getSize(d.value.array, nullptr), 2u);
        // The values are compared as text, so one expression covers all twelve types: "true" for
        // boolean, "A" for char16, and "1" for the integers and for both reals.
        EXPECT_EQ(show(d.value.array->ft->getElementAt(d.value.array, 0, nullptr)),
                  t == CMPI_boolean  ? "true"
                  : t == CMPI_char16 ? "A"
                                     : "1")
            << type_name(t);
        EXPECT_TRUE(d.value.array->ft->getElementAt(d.value.array, 1, nullptr).state &
                    CMPI_nullValue);
    }
    EXPECT_EQ(back->ft->getArg(back.get(), "dates", nullptr).type, CMPI_dateTimeA);
    const CMPIData r = back->ft->getArg(back.get(), "refs", nullptr);
    ASSERT_EQ(r.type, CMPI_refA);
    EXPECT_TRUE(r.value.array->ft->getElementAt(r.value.array, 0, nullptr).state & CMPI_nullValue);
    expect_keys(r.value.array->ft->getElementAt(r.value.array, 1, nullptr).value.ref);
    const CMPIData e = back->ft->getArg(back.get(), "inst", nullptr);
    ASSERT_EQ(e.type, CMPI_instance);
    expect_sample(e.value.inst);
    // An argument sent as null must still be present, with its type and the null flag.
    const CMPIData nothing = back->ft->getArg(back.get(), "nothing", nullptr);
    EXPECT_EQ(nothing.type, CMPI_string);
    EXPECT_TRUE(nothing.state & CMPI_nullValue);
}

TEST(CimXmlRoundTrip, ErrorsCarryCodeAndDescription) {
    std::string xml;
    encode_error_response(xml, "3", CallKind::Intrinsic, "GetInstance", CMPI_RC_ERR_NOT_FOUND,
                          "no \"such\" <thing>");
    Response rsp;
    ASSERT_TRUE(decode_response(xml, rsp).ok());
    EXPECT_EQ(rsp.id, "3");
    EXPECT_EQ(rsp.method, "GetInstance");
    EXPECT_EQ(rsp.error.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(rsp.error.description, "no \"such\" <thing>");
    // The same string and the same Response serve for the second error. The checks depend on the
    // encoder replacing the old text and on the decoder replacing the earlier results.
    encode_error_response(xml, "4", CallKind::Extrinsic, "M", CMPI_RC_ERROR_SYSTEM, "x");
    ASSERT_TRUE(decode_response(xml, rsp).ok());
    EXPECT_EQ(rsp.kind, CallKind::Extrinsic);
    EXPECT_EQ(rsp.error.rc, CMPI_RC_ERR_FAILED) << "CMPI-only codes travel as a general failure";
}

TEST(CimXmlRoundTrip, IntrinsicRequestsKeepTheirParameters) {
    // The kind is left at its default here; the check after decoding shows that this means an
    // intrinsic call.
    Request req;
    req.id = "42";
    req.method = "Associators";
    req.name_space = "zav/xcu1/cimv2";
    req.params.reset(native_new_CMPIArgs(nullptr));
    Owned<CMPIObjectPath> obj = keyed_path("zav/xcu1/cimv2", nullptr);
    CMPIValue v{};
    v.ref = obj.get();
    req.params->ft->addArg(req.params.get(), "ObjectName", &v, CMPI_ref);
    // The class is passed as a plain string but is written as a CLASSNAME element, so it comes
    // back as a reference to a class path. The caller's type thus changes on the way, which the
    // checks on ac expect.
    req.params->ft->addArg(req.params.get(), "AssocClass",
                           reinterpret_cast<const CMPIValue *>("X_Assoc"), CMPI_chars);
    req.params->ft->addArg(req.params.get(), "Role", reinterpret_cast<const CMPIValue *>("a&b"),
                           CMPI_chars);
    CMPIBoolean yes = 1;
    req.params->ft->addArg(req.params.get(), "IncludeClassOrigin",
                           reinterpret_cast<CMPIValue *>(&yes), CMPI_boolean);
    Owned<CMPIArray> props(native_new_CMPIArray(1, CMPI_string, nullptr));
    CMPIValue s{};
    s.chars = const_cast<char *>("Name");
    props->ft->setElementAt(props.get(), 0, &s, CMPI_chars);
    v.array = props.get();
    req.params->ft->addArg(req.params.get(), "PropertyList", &v, CMPI_stringA);

    std::string xml;
    ASSERT_TRUE(encode_request(req, xml).ok());
    EXPECT_NE(xml.find("<CLASSNAME NAME=\"X_Assoc\"/>"), std::string::npos);
    Request got;
    const Status st = decode_request(xml, got);
    ASSERT_TRUE(st.ok()) << st.description << "\n" << xml;
    EXPECT_EQ(got.id, "42");
    EXPECT_EQ(got.kind, CallKind::Intrinsic);
    EXPECT_EQ(got.method, "Associators");
    EXPECT_EQ(got.name_space, "zav/xcu1/cimv2");
    const CMPIArgs *p = got.params.get();
    const CMPIData on = p->ft->getArg(p, "ObjectName", nullptr);
    ASSERT_EQ(on.type, CMPI_ref);
    // ObjectName is a name without its instance, so its numeric keys have lost their exact types
    // and the untyped check applies.
    expect_keys(on.value.ref);
    EXPECT_EQ(text(on.value.ref->ft->getNameSpace(on.value.ref, nullptr)), "zav/xcu1/cimv2");
    const CMPIData ac = p->ft->getArg(p, "AssocClass", nullptr);
    ASSERT_EQ(ac.type, CMPI_ref);
    EXPECT_EQ(text(ac.value.ref->ft->getClassName(ac.value.ref, nullptr)), "X_Assoc");
    EXPECT_EQ(text(p->ft->getArg(p, "Role", nullptr).value.string), "a&b");
    const CMPIData ico = p->ft->getArg(p, "IncludeClassOrigin", nullptr);
    EXPECT_EQ(ico.type, CMPI_boolean);
    EXPECT_EQ(ico.value.boolean, 1);
    EXPECT_EQ(p->ft->getArg(p, "PropertyList", nullptr).type, CMPI_stringA);
}

TEST(CimXmlRoundTrip, ModifyAndCreateCarryTheirInstances) {
    for (const char *name : {"ModifiedInstance", "NewInstance"}) {
        Request req;
        // The name of the parameter decides the operation: CreateInstance takes NewInstance and
        // ModifyInstance takes ModifiedInstance.
        req.method = std::string(name) == "NewInstance" ? "CreateInstance" : "ModifyInstance";
        req.name_space = "zav/cimv2";
        req.params.reset(native_new_CMPIArgs(nullptr));
        Owned<CMPIInstance> inst = sample_instance();
        CMPIValue v{};
        v.inst = inst.get();
        req.params->ft->addArg(req.params.get(), name, &v, CMPI_instance);
        std::string xml;
        ASSERT_TRUE(encode_request(req, xml).ok());
        Request got;
        const Status st = decode_request(xml, got);
        ASSERT_TRUE(st.ok()) << st.description;
        const CMPIData d = got.params->ft->getArg(got.params.get(), name, nullptr);
        ASSERT_EQ(d.type, CMPI_instance);
        expect_sample(d.value.inst);
        const CMPIObjectPath *op = d.value.inst->ft->getObjectPath(d.value.inst, nullptr);
        EXPECT_EQ(text(op->ft->getNameSpace(op, nullptr)), "zav/cimv2");
        // The keys are checked for the modified instance, which must say which instance is meant.
        // For the new one, the content and the namespace are what this test relies on.
        if (std::string(name) == "ModifiedInstance")
            expect_keys(op, true);
    }
}

TEST(CimXmlRoundTrip, MethodCallsOnInstancesAndClasses) {
    for (bool keyed : {true, false}) {
        Request req;
        req.kind = CallKind::Extrinsic;
        req.method = "InstallFromURI";
        req.name_space = "tova/cimv2";
        // The target has no namespace of its own in either case; name_space supplies the one in
        // the path element. With keys the call goes to an instance, without them to a class.
        req.target = keyed ? keyed_path(nullptr, nullptr) : path(nullptr, "X_Service");
        req.params.reset(native_new_CMPIArgs(nullptr));
        req.params->ft->addArg(req.params.get(), "URI",
                               reinterpret_cast<const CMPIValue *>("file:///a b"), CMPI_chars);
        // This reference has a namespace different from the request's, and it is a parameter, not
        // the object the method is called on.
        Owned<CMPIObjectPath> target = keyed_path("root/cimv2", nullptr);
        CMPIValue v{};
        v.ref = target.get();
        req.params->ft->addArg(req.params.get(), "Target", &v, CMPI_ref);
        std::string xml;
        ASSERT_TRUE(encode_request(req, xml).ok());
        EXPECT_NE(xml.find(keyed ? "<LOCALINSTANCEPATH>" : "<LOCALCLASSPATH>"), std::string::npos);
        Request got;
        const Status st = decode_request(xml, got);
        ASSERT_TRUE(st.ok()) << st.description;
        EXPECT_EQ(got.kind, CallKind::Extrinsic);
        EXPECT_EQ(got.name_space, "tova/cimv2");
        // got.target has to be set before either branch below follows it.
        ASSERT_TRUE(got.target);
        if (keyed)
            expect_keys(got.target.get());
        else
            EXPECT_EQ(got.target->ft->getKeyCount(got.target.get(), nullptr), 0u);
        const CMPIData uri = got.params->ft->getArg(got.params.get(), "URI", nullptr);
        EXPECT_EQ(uri.type, CMPI_string);
        EXPECT_EQ(text(uri.value.string), "file:///a b");
        expect_keys(got.params->ft->getArg(got.params.get(), "Target", nullptr).value.ref);
    }
}

// Values without a type of their own are guessed, or kept as the text that
// was sent for a receiver that types them itself.
TEST(CimXmlRoundTrip, UntypedValuesAreGuessedOrKeptAsText) {
    // Written by hand because the point is what other senders leave out: s and a have no
    // PARAMTYPE, t has one. "007" and "+1" are chosen since reading them as numbers and writing
    // them again would change the text.
    const std::string xml =
        "<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE ID=\"1\" "
        "PROTOCOLVERSION=\"1.0\"><SIMPLEREQ>"
        "<METHODCALL NAME=\"M\"><LOCALCLASSPATH><LOCALNAMESPACEPATH><NAMESPACE "
        "NAME=\"r\"/></LOCALNAMESPACEPATH>"
        "<CLASSNAME NAME=\"C\"/></LOCALCLASSPATH><PARAMVALUE "
        "NAME=\"s\"><VALUE>007</VALUE></PARAMVALUE>"
        "<PARAMVALUE "
        "NAME=\"a\"><VALUE.ARRAY><VALUE>true</VALUE><VALUE>+1</VALUE></VALUE.ARRAY></PARAMVALUE>"
        "<PARAMVALUE NAME=\"t\" "
        "PARAMTYPE=\"uint8\"><VALUE>7</VALUE></PARAMVALUE></METHODCALL></SIMPLEREQ>"
        "</MESSAGE></CIM>";
    for (Untyped untyped : {Untyped::Guess, Untyped::Text}) {
        RequestOptions options;
        options.untyped = untyped;
        Request got;
        const Status st = decode_request(xml, got, options);
        ASSERT_TRUE(st.ok()) << st.description;
        const CMPIArgs *p = got.params.get();
        const CMPIData s = p->ft->getArg(p, "s", nullptr);
        const CMPIData a = p->ft->getArg(p, "a", nullptr);
        const CMPIData t = p->ft->getArg(p, "t", nullptr);
        // A declared type wins in both modes; the option bears on the untyped parameters alone.
        EXPECT_EQ(t.type, CMPI_uint8);
        // Guessing takes "007" for a number, so its leading zeros are gone. The array of "true"
        // and "+1" is expected as strings.
        if (untyped == Untyped::Guess) {
            EXPECT_EQ(s.type, CMPI_uint64);
            EXPECT_EQ(a.type, CMPI_stringA);
            continue;
        }
        ASSERT_EQ(s.type, CMPI_string);
        EXPECT_EQ(text(s.value.string), "007");
        ASSERT_EQ(a.type, CMPI_stringA);
        EXPECT_EQ(text(a.value.array->ft->getElementAt(a.value.array, 1, nullptr).value.string),
                  "+1");
    }
}

TEST(CimXmlRoundTrip, SimpleValuesToTextAndBack) {
    struct Case {
        const char *text;
        CMPIType type;
        const char *back;  // nullptr: refused
    };
    // The rows pair values at a limit with values past it: -128 fits sint8, 256 does not fit uint8
    // and -1 fits no unsigned type. Hexadecimal is read but written as decimal, so "0x10" gives
    // "16", and a boolean is written in capitals. "a<&>" stays as it is, since this is plain text
    // and not XML.
    const Case cases[] = {
        {"42", CMPI_uint8, "42"},
        {"0x10", CMPI_uint16, "16"},
        {"256", CMPI_uint8, nullptr},
        {"-1", CMPI_uint32, nullptr},
        {"-128", CMPI_sint8, "-128"},
        {"1.5", CMPI_real64, "1.5"},
        {"true", CMPI_boolean, "TRUE"},
        {"yes", CMPI_boolean, nullptr},
        {"a<&>", CMPI_string, "a<&>"},
        {"20240102030405.000000+000", CMPI_dateTime, "20240102030405.000000+000"},
        {"x", CMPI_dateTime, nullptr},
        {"x", CMPI_ref, nullptr},
    };
    for (const Case &c : cases) {
        OwnedData d;
        const Status st = parse_value(c.text, c.type, d);
        if (!c.back) {
            EXPECT_FALSE(st.ok()) << c.text;
            continue;
        }
        ASSERT_TRUE(st.ok()) << c.text << ": " << st.description;
        EXPECT_EQ(d.get().type, c.type) << c.text;
        std::string back;
        ASSERT_TRUE(value_text(d.get(), back).ok()) << c.text;
        EXPECT_EQ(back, c.back);
    }
    // The pointer inside is null on purpose: value_text has to refuse the type before it looks at
    // the value.
    CMPIData ref{};
    ref.type = CMPI_ref;
    std::string none;
    EXPECT_EQ(value_text(ref, none).rc, CMPI_RC_ERR_INVALID_DATA_TYPE);
}

TEST(CimXmlRoundTrip, EncodesAndDecodesOnManyThreadsAtOnce) {
    // The message is made once, in a block of its own, so the source instance is gone before the
    // threads start. What they share is this string, which they just read.
    std::string xml;
    {
        Owned<CMPIInstance> inst = sample_instance();
        CMPIData item{};
        item.type = CMPI_instance;
        item.value.inst = inst.get();
        ASSERT_TRUE(encode_imethod_response(xml, "1", "EnumerateInstances",
                                            ReturnForm::NamedInstances, {&item, 1}, {})
                        .ok());
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&xml] {
            for (int i = 0; i < 20; ++i) {
                Response rsp;
                ASSERT_TRUE(decode_response(xml, rsp).ok());
                // A shallow copy of the item that still points into rsp, so rsp has to live until
                // the encode call is done.
                CMPIData item = rsp.items.at(0).get();
                std::string again;
                ASSERT_TRUE(encode_imethod_response(again, "1", "EnumerateInstances",
                                                    ReturnForm::NamedInstances, {&item, 1}, {})
                                .ok());
                // Decoding and encoding again must give the same bytes, including the order of
                // properties and keys. State shared between the threads by mistake would tend to
                // show up as a difference here.
                EXPECT_EQ(again, xml);
            }
        });
    // The threads hold a reference to xml, so all of them must end before it goes out of scope.
    for (auto &th : threads) th.join();
}

}  // namespace
