// The CIM-XML front end over HTTP, with raw requests: what wbemcli can't
// send (ExecQuery, property lists, broken or hostile requests) and the HTTP
// errors of authentication, size and protocol.
#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "cimom_fixture.h"

using namespace xcu::test;

namespace {

// Sends hand-written CIM-XML requests to the server that ServerFixture runs inside the test
// process, and checks the raw answer text and HTTP headers. Intrinsic operations go through
// call(), which wraps the parameters with imethod(), sends them with post() and insists on HTTP
// 200. Tests that expect another status, or that write the whole message themselves, use post()
// directly. Later tests put load on provider unloading, try to start a second server on the same
// port, and look up the server's own socket to read its options. Most checks search for exact XML
// fragments, so attribute order and element nesting count as part of the result.
class CimXmlHttp : public ServerFixture {
   protected:
    // Each call makes its own client and so its own connection. The result tests false when no
    // HTTP answer came at all, so callers check it before they read the status. The CIMObject
    // header stays root/test even when the body names another namespace, as the root/nowhere case
    // below does.
    httplib::Result post(const std::string &body, const std::string &method, bool auth = true,
                         const char *operation = "MethodCall") {
        httplib::Client c("127.0.0.1", port());
        c.set_read_timeout(10, 0);
        if (auth)
            c.set_basic_auth(kUser, kPassword);
        httplib::Headers h{
            {"CIMOperation", operation}, {"CIMMethod", method}, {"CIMObject", "root/test"}};
        return c.Post("/cimom", h, body, "application/xml; charset=\"utf-8\"");
    }
    // A CIM error also arrives with status 200, so the status check here holds for failing
    // operations too. The checks are EXPECT because gtest's ASSERT macros can't be used in a
    // function that returns a value; without an answer the caller gets an empty string, and its
    // own searches then fail.
    std::string call(const std::string &method, const std::string &params,
                     const std::string &ns = "root/test") {
        auto r = post(imethod(method, params, ns), method);
        EXPECT_TRUE(r);
        if (!r)
            return "";
        EXPECT_EQ(r->status, 200);
        return r->body;
    }
};

TEST_F(CimXmlHttp, ExecQueryFiltersAndProjects) {
    // The query travels inside XML, so its greater-than sign has to be written as an entity; the
    // server sees Size > 1.
    std::string body = call(
        "ExecQuery",
        "<IPARAMVALUE NAME=\"QueryLanguage\"><VALUE>WQL</VALUE></IPARAMVALUE>"
        "<IPARAMVALUE NAME=\"Query\"><VALUE>SELECT Name, Size FROM Test_Thing WHERE Size &gt; 1"
        "</VALUE></IPARAMVALUE>");
    // The filter leaves one row, the thing whose Size is 2.
    EXPECT_EQ(count_of(body, "<VALUE.OBJECTWITHPATH>"), 1u) << body;
    EXPECT_NE(body.find("<PROPERTY NAME=\"Size\" TYPE=\"uint32\"><VALUE>2</VALUE></PROPERTY>"),
              std::string::npos);
    // Label is a property of Test_Thing but isn't in the select list, so even its name must not
    // appear in the answer.
    EXPECT_EQ(body.find("Label"), std::string::npos) << body;
    EXPECT_NE(body.find("<NAMESPACE NAME=\"root\"/><NAMESPACE NAME=\"test\"/>"), std::string::npos);
}

TEST_F(CimXmlHttp, PropertyListsAndInheritanceFlagsCutWhatIsSent) {
    // The property list is an array with the single name Label. It limits what comes back and not
    // which instance is found.
    std::string body =
        call("GetInstance", "<IPARAMVALUE NAME=\"InstanceName\">" + thing_name("two") +
                                "</IPARAMVALUE><IPARAMVALUE NAME=\"PropertyList\"><VALUE.ARRAY>"
                                "<VALUE>Label</VALUE></VALUE.ARRAY></IPARAMVALUE>");
    // The closing INSTANCE tag is part of the searched text, which proves that nothing follows
    // Label.
    EXPECT_NE(
        body.find(
            "<PROPERTY NAME=\"Label\" TYPE=\"string\"><VALUE>second</VALUE></PROPERTY></INSTANCE>"),
        std::string::npos)
        << body;
    EXPECT_EQ(body.find("Size"), std::string::npos) << body;
    // Shallow enumeration of the base class: only its own property.
    body = call("EnumerateInstances",
                "<IPARAMVALUE NAME=\"ClassName\"><CLASSNAME NAME=\"Test_Base\"/></IPARAMVALUE>"
                "<IPARAMVALUE NAME=\"DeepInheritance\"><VALUE>FALSE</VALUE></IPARAMVALUE>");
    // Turning DeepInheritance off removes the properties that subclasses add, not the instances of
    // those subclasses: all five still come back, the same number the concurrency test expects
    // without the flag.
    EXPECT_EQ(count_of(body, "<VALUE.NAMEDINSTANCE>"), 5u);
    EXPECT_EQ(body.find("Index"), std::string::npos) << body;
    body = call("GetClass",
                "<IPARAMVALUE NAME=\"ClassName\"><CLASSNAME NAME=\"Test_Thing\"/></IPARAMVALUE>"
                "<IPARAMVALUE NAME=\"LocalOnly\"><VALUE>FALSE</VALUE></IPARAMVALUE>"
                "<IPARAMVALUE NAME=\"IncludeClassOrigin\"><VALUE>TRUE</VALUE></IPARAMVALUE>");
    // Name is declared in Test_Base, so it shows up for Test_Thing only because LocalOnly is off.
    // PROPAGATED marks it as inherited, and CLASSORIGIN is there because it was asked for.
    EXPECT_NE(
        body.find(
            "<PROPERTY NAME=\"Name\" TYPE=\"string\" CLASSORIGIN=\"Test_Base\" PROPAGATED=\"true\">"
            "<QUALIFIER NAME=\"Key\" TYPE=\"boolean\""),
        std::string::npos)
        << body;
    EXPECT_NE(body.find("<PARAMETER.REFERENCE NAME=\"Target\" REFERENCECLASS=\"Test_Other\">"),
              std::string::npos);
}

// Each row pairs a request with the status code of the CIM operations standard: 3 invalid
// namespace, 4 invalid parameter, 5 invalid class, 6 not found, 7 not supported, 14 unknown query
// language, 15 invalid query. A missing class gives 5 when it is the argument of an enumeration
// but 6 from GetClass, where the class itself is the object looked for.
TEST_F(CimXmlHttp, CimErrorsComeBackAsErrorElements) {
    struct Case {
        std::string method, params, ns;
        int code;
    };
    const Case cases[] = {
        {"EnumerateInstances",
         "<IPARAMVALUE NAME=\"ClassName\"><CLASSNAME NAME=\"Test_Thing\"/></IPARAMVALUE>",
         "root/nowhere", 3},
        {"EnumerateInstances",
         "<IPARAMVALUE NAME=\"ClassName\"><CLASSNAME NAME=\"Nope\"/></IPARAMVALUE>", "root/test",
         5},
        {"EnumerateClassNames",
         "<IPARAMVALUE NAME=\"ClassName\"><CLASSNAME NAME=\"Nope\"/></IPARAMVALUE>", "root/test",
         5},
        {"GetClass", "<IPARAMVALUE NAME=\"ClassName\"><CLASSNAME NAME=\"Nope\"/></IPARAMVALUE>",
         "root/test", 6},
        {"GetInstance",
         "<IPARAMVALUE NAME=\"InstanceName\">" + thing_name("zzz") + "</IPARAMVALUE>", "root/test",
         6},
        {"GetInstance", "", "root/test", 4},
        {"GetInstance", "<IPARAMVALUE NAME=\"LocalOnly\"><VALUE>maybe</VALUE></IPARAMVALUE>",
         "root/test", 4},
        {"CreateInstance",
         "<IPARAMVALUE NAME=\"NewInstance\"><INSTANCE CLASSNAME=\"Test_Thing\"><PROPERTY "
         "NAME=\"Name\" "
         "TYPE=\"string\"><VALUE>x</VALUE></PROPERTY><PROPERTY NAME=\"Size\" "
         "TYPE=\"uint32\"><VALUE>"
         "-5</VALUE></PROPERTY></INSTANCE></IPARAMVALUE>",
         "root/test", 4},
        {"CreateInstance",
         "<IPARAMVALUE NAME=\"NewInstance\"><INSTANCE CLASSNAME=\"Test_Other\"><PROPERTY "
         "NAME=\"Name\" "
         "TYPE=\"string\"><VALUE>x</VALUE></PROPERTY></INSTANCE></IPARAMVALUE>",
         "root/test", 7},
        {"ExecQuery", "<IPARAMVALUE NAME=\"QueryLanguage\"><VALUE>XPath</VALUE></IPARAMVALUE>",
         "root/test", 14},
        {"ExecQuery",
         "<IPARAMVALUE NAME=\"QueryLanguage\"><VALUE>WQL</VALUE></IPARAMVALUE><IPARAMVALUE "
         "NAME=\"Query\">"
         "<VALUE>DROP TABLE</VALUE></IPARAMVALUE>",
         "root/test", 15},
        {"CreateClass", "", "root/test", 7},
    };
    for (const auto &c : cases) {
        // Names the failing row, since all rows share the same check.
        SCOPED_TRACE(c.method + " " + c.params);
        std::string body = call(c.method, c.params, c.ns);
        // The quote after the number closes it, so an expected 4 can't match a longer code such as
        // 40.
        EXPECT_NE(body.find("<ERROR CODE=\"" + std::to_string(c.code) + "\""), std::string::npos)
            << body;
    }
}

TEST_F(CimXmlHttp, ExtrinsicCallsCarryTypedParameters) {
    // The message is spelled out here because a method call on an instance uses METHODCALL with a
    // LOCALINSTANCEPATH. Neither PARAMVALUE has a PARAMTYPE, so the server has to take the types
    // from the method's declaration.
    std::string body =
        "<?xml version=\"1.0\"?><CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE ID=\"9\" "
        "PROTOCOLVERSION=\"1.0\"><SIMPLEREQ><METHODCALL NAME=\"Probe\"><LOCALINSTANCEPATH>"
        "<LOCALNAMESPACEPATH><NAMESPACE NAME=\"root\"/><NAMESPACE "
        "NAME=\"test\"/></LOCALNAMESPACEPATH>" +
        thing_name("one") +
        "</LOCALINSTANCEPATH><PARAMVALUE NAME=\"Operation\"><VALUE>ai</VALUE></PARAMVALUE>"
        "<PARAMVALUE NAME=\"Target\"><VALUE.REFERENCE><INSTANCENAME CLASSNAME=\"Test_Other\">"
        "<KEYBINDING NAME=\"Name\"><KEYVALUE>other2</KEYVALUE></KEYBINDING></INSTANCENAME>"
        "</VALUE.REFERENCE></PARAMVALUE></METHODCALL></SIMPLEREQ></MESSAGE></CIM>";
    auto r = post(body, "Probe");
    ASSERT_TRUE(r);
    // One search covers the whole METHODRESPONSE, so it also proves that Count is the only output
    // parameter and follows the return value.
    EXPECT_NE(
        r->body.find(
            "<METHODRESPONSE NAME=\"Probe\"><RETURNVALUE PARAMTYPE=\"uint32\"><VALUE>2</VALUE>"
            "</RETURNVALUE><PARAMVALUE NAME=\"Count\" PARAMTYPE=\"uint32\"><VALUE>2</VALUE>"
            "</PARAMVALUE></METHODRESPONSE>"),
        std::string::npos)
        << r->body;
    EXPECT_EQ(r->get_header_value("CIMOperation"), "MethodResponse");

    // Text where the method declares a reference is refused, not taken as one.
    for (const char *value :
         {"<VALUE>other2</VALUE>", "<VALUE.ARRAY><VALUE>x</VALUE></VALUE.ARRAY>"}) {
        // A fresh copy each time keeps the valid body intact for the second replacement.
        std::string text_target = body;
        size_t from = text_target.find("<VALUE.REFERENCE>");
        // The end offset includes the closing tag; otherwise it would stay behind and the request
        // would fail as broken XML instead of reaching the parameter check.
        size_t to =
            text_target.find("</VALUE.REFERENCE>") + std::string("</VALUE.REFERENCE>").size();
        text_target.replace(from, to - from, value);
        r = post(text_target, "Probe");
        ASSERT_TRUE(r);
        EXPECT_NE(r->body.find("<ERROR CODE=\"4\""), std::string::npos) << r->body;
    }
}

// Parameters sent without PARAMTYPE take the types the method declares:
// text stays the text that was sent, numbers become the declared integers.
TEST_F(CimXmlHttp, UntypedParametersTakeTheDeclaredTypes) {
    // The values are picked so that a wrong type shows: 007 would lose its zeros if it were read
    // as a number, and +2 would keep its sign if it were left as text.
    std::string body =
        "<?xml version=\"1.0\"?><CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE ID=\"9\" "
        "PROTOCOLVERSION=\"1.0\"><SIMPLEREQ><METHODCALL NAME=\"Echo\"><LOCALINSTANCEPATH>"
        "<LOCALNAMESPACEPATH><NAMESPACE NAME=\"root\"/><NAMESPACE "
        "NAME=\"test\"/></LOCALNAMESPACEPATH>" +
        thing_name("one") +
        "</LOCALINSTANCEPATH><PARAMVALUE NAME=\"Text\"><VALUE>007</VALUE></PARAMVALUE>"
        "<PARAMVALUE NAME=\"Values\"><VALUE.ARRAY><VALUE>1</VALUE><VALUE>+2</VALUE></VALUE.ARRAY>"
        "</PARAMVALUE></METHODCALL></SIMPLEREQ></MESSAGE></CIM>";
    auto r = post(body, "Echo");
    ASSERT_TRUE(r);
    EXPECT_NE(
        r->body.find(
            "<PARAMVALUE NAME=\"Reply\" PARAMTYPE=\"string\"><VALUE>007</VALUE></PARAMVALUE>"),
        std::string::npos)
        << r->body;
    // The inputs 1 and +2 come back as 2 and 4, in the order sent and with the declared type
    // uint16.
    EXPECT_NE(r->body.find(
                  "<PARAMVALUE NAME=\"Doubled\" PARAMTYPE=\"uint16\"><VALUE.ARRAY><VALUE>2</VALUE>"
                  "<VALUE>4</VALUE></VALUE.ARRAY></PARAMVALUE>"),
              std::string::npos)
        << r->body;
    size_t at = body.find("<VALUE>+2</VALUE>");
    // 17 is the length of the replaced element: 7 for the opening tag, 2 for the text, 8 for the
    // closing tag. The new value 70000 is above 65535, the largest uint16, and this one element
    // makes the whole parameter fail.
    body.replace(at, 17, "<VALUE>70000</VALUE>");
    r = post(body, "Echo");
    ASSERT_TRUE(r);
    EXPECT_NE(r->body.find(
                  "<ERROR CODE=\"4\" DESCRIPTION=\"parameter Values does not convert to uint16\""),
              std::string::npos)
        << r->body;
}

TEST_F(CimXmlHttp, BrokenRequestsGetHttpErrorsAndTheServerGoesOn) {
    std::string good = imethod("EnumerateClassNames", "");
    // Opens 1 + 12 * 3 = 37 nested elements and closes none of them.
    std::string deep = "<VALUE.REFERENCE>";
    for (int i = 0; i < 12; ++i)
        deep += "<INSTANCENAME CLASSNAME=\"A\"><KEYBINDING NAME=\"k\"><VALUE.REFERENCE>";
    struct Case {
        std::string body;
        std::string method;
        bool auth;
        const char *operation;
        int status;
        // An empty string means that the answer carries no CIMError header, because httplib
        // returns an empty value for a missing one.
        const char *cim_error;
    };
    // Rows with method X show that a body which can't be parsed is reported as such, before its
    // method is compared with the header. The header-mismatch row has a valid body for
    // EnumerateClassNames under a header that says GetClass. A document type declaration gets the
    // same answer as broken XML. The last row needs the configured size limit to be below 70000
    // bytes.
    const Case cases[] = {
        {good, "EnumerateClassNames", false, "MethodCall", 401, ""},
        {good, "EnumerateClassNames", true, "Nonsense", 400, "unsupported-operation"},
        {good, "GetClass", true, "MethodCall", 400, "header-mismatch"},
        {"<CIM><MESSAGE", "X", true, "MethodCall", 400, "request-not-well-formed"},
        {"", "X", true, "MethodCall", 400, "request-not-well-formed"},
        {"<CIM><MESSAGE ID=\"1\"><MULTIREQ/></MESSAGE></CIM>", "X", true, "MethodCall", 501,
         "multiple-requests-unsupported"},
        {imethod("GetInstance", "<IPARAMVALUE NAME=\"InstanceName\">" + deep + "</IPARAMVALUE>"),
         "GetInstance", true, "MethodCall", 400, "request-not-well-formed"},
        {"<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><CIM>&e;</CIM>", "X", true,
         "MethodCall", 400, "request-not-well-formed"},
        {std::string(70000, 'x'), "X", true, "MethodCall", 413, ""},
    };
    for (const auto &c : cases) {
        // Cutting the text keeps the 70000-byte body out of a failure message.
        SCOPED_TRACE(c.body.substr(0, 60));
        auto r = post(c.body, c.method, c.auth, c.operation);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->get_header_value("CIMError"), c.cim_error);
        // HTTP requires a 401 to carry a challenge that tells the client how to authenticate.
        if (c.status == 401) {
            EXPECT_EQ(r->get_header_value("WWW-Authenticate"), "Basic realm=\"xcucimom\"");
        }
    }
    // A normal request after all the bad ones shows that none of them stopped the server.
    EXPECT_NE(call("EnumerateClassNames", "").find("<CLASSNAME NAME=\"Test_Base\"/>"),
              std::string::npos);
    // The password went out with nearly every request above, so this is the point where a leak
    // into the log would show.
    EXPECT_EQ(log_text().find(kPassword), std::string::npos);
}

// Many clients at once while providers are being unloaded and loaded again:
// every answer is complete (run under ThreadSanitizer too).
TEST_F(CimXmlHttp, ConcurrentRequestsWhileProvidersUnload) {
    std::atomic<bool> done{false};
    // With an idle limit of zero seconds, a provider may be unloaded as soon as no request is
    // using it, so unloading keeps racing with the clients.
    std::thread unloader([&] {
        while (!done) server_->providers().unload_idle(std::chrono::seconds(0));
    });
    std::atomic<int> good{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 6; ++t) {
        // The loop variable t is captured by value because it changes while the threads run; the
        // other captures are references to locals that outlive the threads thanks to the joins
        // below.
        clients.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                // The parity of i + t alternates the two operations within a client and between
                // neighbouring clients, so enumerations and association calls overlap.
                std::string body =
                    (i + t) % 2 ? call("EnumerateInstances",
                                       "<IPARAMVALUE NAME=\"ClassName\"><CLASSNAME "
                                       "NAME=\"Test_Base\"/></IPARAMVALUE>")
                                : call("AssociatorNames", "<IPARAMVALUE NAME=\"ObjectName\">" +
                                                              thing_name("one") + "</IPARAMVALUE>");
                size_t want = (i + t) % 2 ? 5u : 3u;
                // Only an answer with the exact number of elements counts: 5 instances or 3
                // associated paths. A cut or empty answer is left out of the total.
                if (count_of(body, (i + t) % 2 ? "<VALUE.NAMEDINSTANCE>" : "<OBJECTPATH>") == want)
                    ++good;
            }
        });
    }
    // The clients are joined first so that unloading goes on until the last answer. The flag has
    // to be set before the second join, or the unloader would never end.
    for (auto &c : clients) c.join();
    done = true;
    unloader.join();
    // 6 clients with 10 requests each.
    EXPECT_EQ(good.load(), 60);
}

// With the port shared, the kernel would split the requests between the two.
TEST_F(CimXmlHttp, ASecondServerOnTheSamePortRefusesToStartAndTheFirstKeepsAnswering) {
    const std::string address = "127.0.0.1:" + std::to_string(port());
    std::string text = test_config(dir_);
    // The fixture's configuration asks for port 0, which lets the system pick a free port; here it
    // is replaced by the port the first server really got.
    text.replace(text.find("127.0.0.1:0"), std::string("127.0.0.1:0").size(), address);
    std::string error;
    auto config = xcu::cimom::parse_config(text, error);
    ASSERT_TRUE(config) << error;
    xcu::cimom::Server second(std::move(*config));
    EXPECT_FALSE(second.start(error));
    EXPECT_EQ(error, "can't listen on " + address);
    // Every call opens a new connection, so eight of them give a wrongly shared port several
    // chances to show.
    for (int i = 0; i < 8; ++i) {
        std::string body = call("EnumerateInstanceNames",
                                "<IPARAMVALUE NAME=\"ClassName\"><CLASSNAME NAME=\"Test_Thing\"/>"
                                "</IPARAMVALUE>");
        EXPECT_NE(body.find("<INSTANCENAME CLASSNAME=\"Test_Thing\">"), std::string::npos) << body;
    }
}

// The server's end of a loopback connection whose client end is fd, found
// among this process's descriptors; -1 when there is none.
int server_end_of(int fd) {
    sockaddr_in mine{};
    socklen_t len = sizeof mine;
    // The client's own address is what the server's end reports as its peer, so that is the value
    // to look for.
    getsockname(fd, reinterpret_cast<sockaddr *>(&mine), &len);
    DIR *dir = opendir("/proc/self/fd");
    int found = -1;
    // If the directory can't be opened, the loop ends at once and the result stays -1.
    while (dirent *e = dir ? readdir(dir) : nullptr) {
        int other = std::atoi(e->d_name);
        sockaddr_in peer{};
        // getpeername overwrites the length, so it is set again for every descriptor.
        len = sizeof peer;
        // Descriptors that aren't connected sockets, such as files or the open directory itself,
        // make getpeername fail and are passed over.
        if (other != fd && getpeername(other, reinterpret_cast<sockaddr *>(&peer), &len) == 0 &&
            peer.sin_family == AF_INET && peer.sin_port == mine.sin_port &&
            peer.sin_addr.s_addr == mine.sin_addr.s_addr)
            found = other;
    }
    if (dir)
        closedir(dir);
    return found;
}

// Answers after the first on a kept-alive connection must not wait for the
// client's delayed ACK.
TEST_F(CimXmlHttp, AcceptedConnectionsSendWithoutDelay) {
    // A plain socket is used because the lookup needs the client's descriptor number.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
    // An answer read back means the server has accepted the connection.
    const std::string request = "POST /cimom HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n";
    ASSERT_EQ(send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    char answer[256];
    // Any answer will do, even an error; the request has no credentials and no body.
    ASSERT_GT(recv(fd, answer, sizeof answer, 0), 0);
    int server_fd = server_end_of(fd);
    ASSERT_GE(server_fd, 0);
    int nodelay = 0;
    socklen_t len = sizeof nodelay;
    ASSERT_EQ(getsockopt(server_fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &len), 0);
    // Nonzero means that Nagle's algorithm is off, so small segments go out without waiting for an
    // ACK.
    EXPECT_NE(nodelay, 0);
    close(fd);
}

}  // namespace
