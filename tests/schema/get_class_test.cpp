// The GetClass client against a CIM-XML answer fixture on 127.0.0.1, with the
// connection settings already settled: the request as the XCU receives it,
// the answer as the caller gets it, and the requests that are never sent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "fixture_server.h"
#include "get_class_data/request_text.h"
#include "xcu/strcopy.h"
#include "xcuschema/get_class_data.h"

using xcu::test::FixtureServer;
using xcu::test::Received;
using xcu::test::Reply;

namespace {

using Answer = std::unique_ptr<char, decltype(&std::free)>;

class GetClass : public ::testing::Test {
   protected:
    // One server for the whole program: requests keep their connection
    // alive, and a server that stops waits for such a connection to time out.
    static FixtureServer &fixture() {
        static FixtureServer *const kept = new FixtureServer();
        return *kept;
    }
    void SetUp() override {
        xcu_strcopy(xcu_addr, sizeof xcu_addr, "127.0.0.1");
        xcu_strcopy(xcu_port, sizeof xcu_port, server.port_text().c_str());
        xcu_strcopy(xcu_schema, sizeof xcu_schema, "http");
        xcu_strcopy(xcu_userid, sizeof xcu_userid, "USERID01");
        xcu_strcopy(xcu_password, sizeof xcu_password, "Pa55w0rd");
        server.answer_with("<CLASS NAME=\"CIM_Chassis\"></CLASS>");
    }
    Answer fetch(const char *ns, const char *class_name) {
        return Answer(get_class(&table, ns, class_name), &std::free);
    }
    FixtureServer &server = fixture();
    node_table table{};
};

std::string document_for(const std::string &ns, const std::string &class_name) {
    char doc[XCU_REQUEST_DOC_LEN];
    const long len = xcu::schema::request_document(ns, class_name, doc);
    return len < 0 ? "REFUSED" : std::string(doc, static_cast<size_t>(len));
}

struct NamespaceCase {
    const char *ns;
    const char *namespace_lines;
    const char *cim_object;
    const char *cim_object_decoded;
};

class Namespaces : public GetClass, public ::testing::WithParamInterface<NamespaceCase> {};

TEST_P(Namespaces, DocumentAndHeadersNameEverySegment) {
    const NamespaceCase &c = GetParam();
    const Answer answer = fetch(c.ns, "CIM_Chassis");
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer.get(), "<CLASS NAME=\"CIM_Chassis\"></CLASS>");
    const Received r = server.last();
    EXPECT_EQ(r.path, "/cimom");
    const std::string doc = std::string(
                                "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
                                "<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\">\n"
                                "<MESSAGE ID=\"87872\" PROTOCOLVERSION=\"1.0\">\n"
                                "<SIMPLEREQ>\n"
                                "<IMETHODCALL NAME=\"GetClass\"><LOCALNAMESPACEPATH>\n") +
                            c.namespace_lines +
                            "</LOCALNAMESPACEPATH>\n"
                            "<IPARAMVALUE NAME=\"LocalOnly\"><VALUE>TRUE</VALUE></IPARAMVALUE>\n"
                            "<IPARAMVALUE NAME=\"ClassName\"><CLASSNAME "
                            "NAME=\"CIM_Chassis\"/></IPARAMVALUE>\n"
                            "</IMETHODCALL>\n</SIMPLEREQ>\n</MESSAGE>\n</CIM>\n";
    // The posted length counts the document's zero byte.
    EXPECT_EQ(r.body, doc + std::string(1, '\0'));
    EXPECT_EQ(r.header("Content-type"), "application/xml; charset=\"utf-8\"");
    EXPECT_EQ(r.header("CIMProtocolVersion"), "1.0");
    EXPECT_EQ(r.header("CIMOperation"), "MethodCall");
    EXPECT_EQ(r.header("CIMMethod"), "GetClass");
    std::string object;
    ASSERT_TRUE(xcu::schema::cim_object(c.ns, object));
    EXPECT_EQ(object, c.cim_object);
    // The fixture's HTTP library hands header values over with "%2F" decoded.
    EXPECT_EQ(r.header("CIMObject"), c.cim_object_decoded);
    EXPECT_EQ(r.header("Accept"), "");
    EXPECT_EQ(r.header("Expect"), "");
    // Basic authentication of USERID01:Pa55w0rd.
    EXPECT_EQ(r.header("Authorization"), "Basic VVNFUklEMDE6UGE1NXcwcmQ=");
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Namespaces,
    ::testing::Values(
        NamespaceCase{
            "root/cimv2",
            "<NAMESPACE NAME=\"root\"></NAMESPACE>\n<NAMESPACE NAME=\"cimv2\"></NAMESPACE>\n",
            "root%2Fcimv2", "root/cimv2"},
        NamespaceCase{"root/interop",
                      "<NAMESPACE NAME=\"root\"></NAMESPACE>\n"
                      "<NAMESPACE NAME=\"interop\"></NAMESPACE>\n",
                      "root%2Finterop", "root/interop"},
        NamespaceCase{"interop", "<NAMESPACE NAME=\"interop\"></NAMESPACE>\n", "interop",
                      "interop"},
        NamespaceCase{"a/b/c/",
                      "<NAMESPACE NAME=\"a\"></NAMESPACE>\n<NAMESPACE NAME=\"b\"></NAMESPACE>\n"
                      "<NAMESPACE NAME=\"c\"></NAMESPACE>\n",
                      "a%2Fb%2Fc", "a/b/c"}),
    [](const auto &info) { return std::to_string(info.index); });

TEST(RequestDocument, FitsItsBufferOrIsRefused) {
    const size_t fixed = document_for("root/cimv2", "C").size() - 1;
    const size_t longest = XCU_REQUEST_DOC_LEN - 1 - fixed;
    EXPECT_EQ(document_for("root/cimv2", std::string(longest - 1, 'C')).size(), 569u);
    EXPECT_EQ(document_for("root/cimv2", std::string(longest, 'C')).size(), 570u);
    EXPECT_EQ(document_for("root/cimv2", std::string(longest + 1, 'C')), "REFUSED");
    // Segments of at most 9 characters.
    EXPECT_NE(document_for("root/abcdefghi", "C"), "REFUSED");
    EXPECT_EQ(document_for("root/abcdefghij", "C"), "REFUSED");
    std::string object;
    EXPECT_FALSE(xcu::schema::cim_object("abcdefghij", object));
    // Names that would change the document.
    EXPECT_EQ(document_for("root/cimv2", "C\"/><X"), "REFUSED");
    EXPECT_EQ(document_for("root/ci<v2", "C"), "REFUSED");
}

TEST_F(GetClass, RefusedRequestsAreNeverSent) {
    const size_t before = server.received().size();
    EXPECT_EQ(fetch("root/cimv2", std::string(600, 'C').c_str()), nullptr);
    EXPECT_EQ(fetch("root/abcdefghij", "CIM_Chassis"), nullptr);
    // Settling that found no port: neither port nor scheme to address.
    xcu_port[0] = '\0';
    xcu_schema[0] = '\0';
    EXPECT_EQ(fetch("root/cimv2", "CIM_Chassis"), nullptr);
    EXPECT_EQ(server.received().size(), before);
}

TEST_F(GetClass, FailedTransfersGiveNull) {
    server.answer([](const Received &) { return Reply{500, "<CIM/>", {}}; });
    EXPECT_EQ(fetch("root/cimv2", "CIM_Chassis"), nullptr);
    server.answer([](const Received &) { return Reply{401, "", {}}; });
    EXPECT_EQ(fetch("root/cimv2", "CIM_Chassis"), nullptr);
    // Nobody listening.
    {
        FixtureServer gone;
        xcu_strcopy(xcu_port, sizeof xcu_port, gone.port_text().c_str());
    }
    EXPECT_EQ(fetch("root/cimv2", "CIM_Chassis"), nullptr);
}

TEST_F(GetClass, LargeAnswersComeWhole) {
    const std::string big(3 * 1024 * 1024 + 17, 'x');
    server.answer_with(big);
    const Answer answer = fetch("root/cimv2", "CIM_Chassis");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(std::string(answer.get()), big);
}

struct Growth {
    size_t offered;
    size_t capacity;  // after the offer, from 2048 empty bytes
};

TEST(WriteResponse, GrowsByDoublingSteps) {
    const Growth cases[] = {
        {2047, 2048},                // fits with its zero byte
        {2048, 4096},                // one byte short: one step
        {4095, 4096}, {4096, 6144},  // 2048 is not enough, 4096 is
        {5000, 6144}, {6143, 6144}, {6144, 10240}, {0, 2048},
    };
    for (const Growth &g : cases) {
        response_buffer buf{static_cast<char *>(std::calloc(XCU_BODY_START_LEN, 1)),
                            XCU_BODY_START_LEN, XCU_BODY_START_LEN};
        std::string data(g.offered, 'a');
        EXPECT_EQ(write_response(data.data(), 1, g.offered, &buf), g.offered);
        EXPECT_EQ(buf.capacity, g.capacity) << g.offered;
        EXPECT_EQ(buf.free_bytes, g.capacity - g.offered);
        EXPECT_EQ(std::string(buf.text), data);
        // A second piece lands behind the first.
        EXPECT_EQ(write_response(const_cast<char *>("bc"), 2, 1, &buf), 2u);
        EXPECT_EQ(std::string(buf.text), data + "bc");
        std::free(buf.text);
    }
}

TEST(WriteResponse, RefusesWhatItCannotHold) {
    response_buffer buf{static_cast<char *>(std::calloc(XCU_BODY_START_LEN, 1)), XCU_BODY_START_LEN,
                        XCU_BODY_START_LEN};
    char byte = 'a';
    EXPECT_EQ(write_response(&byte, SIZE_MAX / 2, 4, &buf), 0u);
    EXPECT_EQ(write_response(&byte, 1, XCU_ANSWER_MAX + 1, &buf), 0u);
    EXPECT_EQ(buf.capacity, XCU_BODY_START_LEN);
    std::free(buf.text);
}

}  // namespace
