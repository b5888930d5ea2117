// EnumerateInstances answers, which the server encodes on a thread of the
// request's own while the provider still returns instances: the answer is
// the instances as they were returned, and what fails on the way gives the
// error answer of the whole request.
#include <httplib.h>

#include <fstream>

#include "xcunative/objects.h"

#include "cimom/class_repository.h"
#include "cimom/dispatcher.h"
#include "cimom_fixture.h"
#include "xcucimxml/cimxml.h"
#include "xcutestbulk/bulk_properties.h"

using namespace xcu::test;
using xcu::cimxml::ReturnForm;

namespace {

const std::string kStreamMof =
    "class Test_Stream { [Key] uint32 Id; string Text; };\n"
    "class Test_StreamFail { [Key] uint32 Id; string Text; };\n"
    "class Test_StreamBad { [Key] uint32 Id; string Text; };\n";

std::string stream_reg() {
    std::string reg;
    for (const char *cls : {"Test_Stream", "Test_StreamFail", "Test_StreamBad"}) {
        reg += std::string("[") + cls +
               "]\n   provider: TestStream\n   location: xcuteststream\n   type: instance\n"
               "   group: stream\n   namespace: root/stream\n";
    }
    return reg;
}

std::string enumerate(const std::string &cls) {
    return "<IPARAMVALUE NAME=\"ClassName\"><CLASSNAME NAME=\"" + cls + "\"/></IPARAMVALUE>";
}

class PipelinedAnswer : public ServerFixture {
   protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_.path() / "mof/root/stream");
        std::ofstream(dir_.path() / "mof/root/stream/stream.mof") << kStreamMof;
        std::ofstream(dir_.path() / "stream.reg") << stream_reg();
        start("repository = " + (dir_.path() / "mof").string() + "\n" +
              "registrations = " + (dir_.path() / "stream.reg").string() + "\n");
    }

    std::string enumerate_instances(const std::string &cls, const std::string &ns) {
        httplib::Client c("127.0.0.1", port());
        c.set_read_timeout(60, 0);
        c.set_basic_auth(kUser, kPassword);
        httplib::Headers h{
            {"CIMOperation", "MethodCall"}, {"CIMMethod", "EnumerateInstances"}, {"CIMObject", ns}};
        auto r = c.Post("/cimom", h, imethod("EnumerateInstances", enumerate(cls), ns),
                        "application/xml; charset=\"utf-8\"");
        EXPECT_TRUE(r);
        if (!r)
            return "";
        EXPECT_EQ(r->status, 200);
        return r->body;
    }
};

TEST_F(PipelinedAnswer, InstancesAreAnsweredAsReturnedAndOtherItemsSkipped) {
    const std::string body = enumerate_instances("Test_Stream", "root/stream");
    xcu::cimxml::Response rsp;
    ASSERT_TRUE(xcu::cimxml::decode_response(body, rsp).ok()) << body.substr(0, 400);
    ASSERT_TRUE(rsp.error.ok()) << rsp.error.description;
    // In the order returned, with the key the provider set as a property only
    // completed from it, and neither changed by the provider afterwards.
    ASSERT_EQ(rsp.items.size(), 300u);
    size_t at = 0;
    for (size_t i = 0; i < rsp.items.size(); ++i) {
        const std::string name =
            "<INSTANCENAME CLASSNAME=\"Test_Stream\"><KEYBINDING NAME=\"Id\"><KEYVALUE "
            "VALUETYPE=\"numeric\">" +
            std::to_string(i) + "</KEYVALUE>";
        at = body.find(name, at);
        ASSERT_NE(at, std::string::npos) << "no name of instance " << i;
        const CMPIInstance *inst = rsp.items[i].get().value.inst;
        const CMPIData id = inst->ft->getProperty(inst, "Id", nullptr);
        ASSERT_EQ(id.type, CMPI_uint32);
        EXPECT_EQ(id.value.uint32, i);
        const CMPIData text = inst->ft->getProperty(inst, "Text", nullptr);
        EXPECT_EQ(xcu::native::text_of(text.value.string), "value-" + std::to_string(i));
    }
}

TEST_F(PipelinedAnswer, AFailureOnTheWayGivesTheErrorAnswerAlone) {
    struct Case {
        const char *cls;
        CMPIrc code;
        const char *text;
    };
    for (const Case &c : {
             Case{"Test_StreamFail", CMPI_RC_ERR_FAILED, "the stream broke"},
             // An encoding failure; its CMPI-only code travels as FAILED.
             Case{"Test_StreamBad", CMPI_RC_ERR_FAILED,
                  "CIM-XML: property Refs is an array of references"},
         }) {
        std::string expected;
        xcu::cimxml::encode_error_response(expected, "7", xcu::cimxml::CallKind::Intrinsic,
                                           "EnumerateInstances", c.code, c.text);
        EXPECT_EQ(enumerate_instances(c.cls, "root/stream"), expected) << c.cls;
    }
}

// The instances TestBulk makes, made and encoded here in one piece.
std::string bulk_answer(CMPIUint32 count) {
    std::vector<xcu::native::Owned<CMPIInstance>> made;
    std::vector<CMPIData> items;
    for (CMPIUint32 i = 0; i < count; ++i) {
        xcu::native::Owned<CMPIObjectPath> op(
            native_new_CMPIObjectPath("root/test", "Test_Bulk", nullptr));
        CMPIValue v{};
        v.uint32 = i;
        op->ft->addKey(op.get(), "Id", &v, CMPI_uint32);
        CMPIInstance *inst = native_new_CMPIInstance(op.get(), nullptr);
        made.emplace_back(inst);
        xcu::testbed::providers::set_bulk_properties(inst, i);
        CMPIData d{};
        d.type = CMPI_instance;
        d.value.inst = inst;
        items.push_back(d);
    }
    xcu::cimxml::EncodeOptions opt;
    opt.include_qualifiers = true;
    std::string xml;
    EXPECT_TRUE(xcu::cimxml::encode_imethod_response(xml, "7", "EnumerateInstances",
                                                     ReturnForm::NamedInstances, items, {}, opt)
                    .ok());
    return xml;
}

TEST_F(PipelinedAnswer, ALargeEnumerationIsTheWholeAnswerEncodedAtOnce) {
    const std::string body = enumerate_instances("Test_Bulk", "root/test");
    const std::string expected = bulk_answer(10000);
    ASSERT_EQ(body.size(), expected.size());
    EXPECT_TRUE(body == expected);
}

// Large answers are written into buffers that earlier answers left: each one
// is still its own, whatever came before it.
TEST_F(PipelinedAnswer, LargeAnswersInARowAreEachTheirOwn) {
    const std::string large = bulk_answer(10000);
    const std::string small = enumerate_instances("Test_Stream", "root/stream");
    for (int round = 0; round < 3; ++round) {
        const std::string body = enumerate_instances("Test_Bulk", "root/test");
        ASSERT_EQ(body.size(), large.size()) << round;
        EXPECT_TRUE(body == large) << round;
        EXPECT_EQ(enumerate_instances("Test_Stream", "root/stream"), small) << round;
    }
}

// Only buffers of large answers are kept, a few and within a total, and
// each comes back empty. Checked while a request runs, so that the idle
// trim does not drop them meanwhile.
TEST_F(PipelinedAnswer, KeptAnswerBuffersStayWithinTheirBound) {
    xcu::cimom::ClassRepository repo;
    xcu::cimom::Dispatcher dispatcher(repo, server_->operations(), server_->log());
    auto buffer = [](size_t capacity) {
        std::string b;
        b.reserve(capacity);
        b.assign(100, 'x');
        return b;
    };
    constexpr size_t kMiB = 1 << 20;
    dispatcher.handle("", xcu::cimom::RequestInfo{}, [&](xcu::cimom::HttpAnswer) {
        dispatcher.give_back(buffer(kMiB / 2));   // small: not kept
        dispatcher.give_back(buffer(65 * kMiB));  // beyond the total: not kept
        for (int i = 0; i < 6; ++i) dispatcher.give_back(buffer(20 * kMiB));  // three fit
        for (int i = 0; i < 3; ++i) {
            const std::string kept = dispatcher.answer_buffer();
            EXPECT_GE(kept.capacity(), 20 * kMiB) << i;
            EXPECT_TRUE(kept.empty()) << i;
        }
        EXPECT_LT(dispatcher.answer_buffer().capacity(), kMiB);
        // Four at most, however small.
        for (int i = 0; i < 6; ++i) dispatcher.give_back(buffer(2 * kMiB));
        for (int i = 0; i < 4; ++i) EXPECT_GE(dispatcher.answer_buffer().capacity(), 2 * kMiB) << i;
        EXPECT_LT(dispatcher.answer_buffer().capacity(), kMiB);
    });
}

}  // namespace
