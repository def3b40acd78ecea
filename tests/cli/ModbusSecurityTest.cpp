// Modbus/TCP Security (mbaps://) for the gateway's listeners: TLS with a certificate on both
// sides, the client's role from its certificate's role extension (OID 1.3.6.1.4.1.50316.802.1).
// The clients are Python's ssl module carrying Modbus TCP frames; the certificates the test's
// own, made with openssl.
#include "support/FreePort.h"
#include "support/RunProgram.h"
#include "support/SimProcess.h"
#include "support/VelmorRun.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A CA, the gateway's certificate for 127.0.0.1, and clients: an engineer, an operator, one with
// no role, and one of another CA.
class Certificates {
public:
    // Order matters: each CA's key and certificate must exist before Make() signs with them, and
    // each .cnf file before the Make() that names it. A failed openssl run doesn't stop the rest;
    // it only leaves Made() false.
    Certificates()
    {
        fs::create_directories(m_dir);
        for (const std::string ca : {"ca", "other-ca"})
            Run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                 Path(ca + ".key"), "-out", Path(ca + ".crt"), "-days", "2", "-subj", "/CN=velmor test " + ca});
        std::ofstream(Path("gateway.cnf")) << "subjectAltName=IP:127.0.0.1\n";
        Make("gateway", "ca", "gateway.cnf");
        for (const std::string role : {"engineer", "operator"}) {
            // The role goes in as a DER UTF8String under the role OID. It is the only thing
            // besides name and key that sets these clients apart from "norole".
            std::ofstream(Path(role + ".cnf")) << "1.3.6.1.4.1.50316.802.1=ASN1:UTF8String:" << role << "\n";
            Make(role, "ca", role + ".cnf");
        }
        Make("norole", "ca", "");
        // Same subject form as the others but signed by the CA the gateway isn't given, so only
        // the chain of trust can turn it away.
        Make("stranger", "other-ca", "");
    }
    ~Certificates() { fs::remove_all(m_dir); }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    bool Made() const { return m_made; }

private:
    // Two steps: a fresh key with a signing request, then the CA's signature over it. Extensions
    // are given at the signing step from the named file; an empty name adds none. The common name
    // is `name`, which is what the gateway's log is later expected to quote.
    void Make(const std::string& name, const std::string& ca, const std::string& extensions)
    {
        Run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", Path(name + ".key"),
             "-out", Path(name + ".csr"), "-subj", "/CN=" + name});
        std::vector<std::string> args = {"x509", "-req", "-in", Path(name + ".csr"), "-CA", Path(ca + ".crt"), "-CAkey",
                                         Path(ca + ".key"), "-CAcreateserial", "-out", Path(name + ".crt"), "-days", "2"};
        if (!extensions.empty()) args.insert(args.end(), {"-extfile", Path(extensions)});
        Run(args);
    }
    // Runs from the constructor, where gtest's ASSERT macros can't be used, so a failure is
    // recorded without stopping and m_made stays false from then on. Tests must assert Made()
    // before using any path.
    void Run(std::vector<std::string> args)
    {
        const ProgramOutcome o = RunProgram("/usr/bin/openssl", std::move(args), {HomeEntry()});
        m_made = m_made && o.code == 0;
        if (o.code != 0) ADD_FAILURE() << "openssl: " << o.err;
    }
    std::string m_dir = (fs::temp_directory_path() / ("velmor-mbaps-" + std::to_string(::getpid()))).string();
    bool m_made = true;
};

// One Modbus TCP request over TLS from Python's ssl module: the reply's hex, or "ERROR: ...".
std::string Ask(uint16_t port, const Certificates& c, const std::string& client, const std::string& requestHex)
{
    // The first 7 bytes are the MBAP header with the unit; its length field counts the unit,
    // already taken, hence the minus 1. A length of 0x000b leaves 10 bytes to read, 17 in all.
    // Sending and receiving sit inside the try as well, because under TLS 1.3 a client can finish
    // its handshake before the server's refusal of its certificate arrives.
    static const char* const script =
        "import socket, ssl, sys\n"
        "port, cert, key, ca, req = sys.argv[1:6]\n"
        "ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)\n"
        "ctx.load_verify_locations(ca)\n"
        "if cert != '-': ctx.load_cert_chain(cert, key)\n"
        "try:\n"
        "    s = ctx.wrap_socket(socket.create_connection(('127.0.0.1', int(port)), timeout=5), server_hostname='127.0.0.1')\n"
        "    s.sendall(bytes.fromhex(req))\n"
        "    def take(n):\n"
        "        b = b''\n"
        "        while len(b) < n:\n"
        "            c = s.recv(n - len(b))\n"
        "            if not c: raise EOFError('closed')\n"
        "            b += c\n"
        "        return b\n"
        "    h = take(7)\n"
        "    print((h + take((h[4] << 8 | h[5]) - 1)).hex())\n"
        "except Exception as e:\n"
        "    print('ERROR: ' + str(e))\n";
    // An empty client name becomes "-", on which the script loads no certificate at all. The
    // gateway's CA is trusted in every case, so a refusal expected here comes from the client's
    // side of the exchange.
    const std::string cert = client.empty() ? "-" : c.Path(client + ".crt");
    const std::string key = client.empty() ? "-" : c.Path(client + ".key");
    const ProgramOutcome o = RunProgram("/usr/bin/python3", {"-c", script, std::to_string(port), cert, key, c.Path("ca.crt"),
                                                             requestHex},
                                        {"PYTHONDONTWRITEBYTECODE=1"});
    std::string out = o.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// A file that can't be opened gives an empty string, so a search in it fails the expectation
// instead of throwing.
std::string FileText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Transaction 1, protocol 0, 6 bytes to follow: unit 1, function 03, from register 0, 4 registers.
const std::string kReadInputs = "000100000006010300000004";
const std::string kWriteSameId = "000200000006070600a00007"; // module 7's ID written as 7: no move

TEST(VelmorModbusSecurity, EachRoleGetsWhatItMayAndNoCertificateNoHandshake)
{
    Certificates c;
    ASSERT_TRUE(c.Made());
    SimProcess sim(5, {"--module", "id=7,model=V10"});
    const uint16_t access = FreeLocalPort(), readings = FreeLocalPort();
    const fs::path folder = fs::temp_directory_path() / ("velmor-mbaps-run-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const pid_t velmor =
        SpawnVelmor({"read", "--port", sim.LinkPath(), "--ids", "1,7", "--interval", "100", "--count", "0", "--line-access",
                     "mbaps://127.0.0.1:" + std::to_string(access), "--modbus-server",
                     "mbaps://127.0.0.1:" + std::to_string(readings), "--tls-cert", c.Path("gateway.crt"), "--tls-key",
                     c.Path("gateway.key"), "--tls-ca", c.Path("ca.crt")},
                    (folder / "out.txt").string(), -1, (folder / "err.txt").string());
    ASSERT_GT(velmor, 0);
    std::string reply;
    // Until velmor listens, Ask() returns "ERROR: ...", so this retries, up to 60 times with 50 ms
    // between, until a reply carries the request's transaction number 0001.
    for (int i = 0; i < 60 && reply.rfind("0001", 0) != 0; ++i, std::this_thread::sleep_for(50ms))
        reply = Ask(access, c, "engineer", kReadInputs);
    // Module 1's inputs from the module itself (4, 8, 12, 20 mA).
    EXPECT_EQ(reply, "00010000000b010308"
                     "0fa01f402ee04e20")
        << FileText(folder / "err.txt");
    struct Case {
        const char* client;
        std::string request;
        std::string reply; // or the start of the error
    };
    // A write that is allowed is echoed whole. A refused one comes back as function 0x86 (06 with
    // the top bit set) and exception 01, its length 3 for unit, function and code.
    const std::vector<Case> cases = {
        {"engineer", kWriteSameId, "000200000006070600a00007"},
        {"operator", kReadInputs, "00010000000b0103080fa01f402ee04e20"},
        {"operator", kWriteSameId, "000200000003078601"},
        {"norole", kWriteSameId, "000200000003078601"},
        {"", kReadInputs, "ERROR: "},
        {"stranger", kReadInputs, "ERROR: "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.client) + " " + k.request);
        const std::string got = Ask(access, c, k.client, k.request);
        // Only as much of the answer as `reply` holds is compared: full frames in effect, but just
        // "ERROR: " for failures, whose wording belongs to Python and OpenSSL.
        EXPECT_EQ(got.substr(0, k.reply.size()), k.reply) << got;
    }
    // velmor itself through the secure gateway (modbus+tls://): the engineer reads and sets, the
    // operator reads; a gateway's certificate of another CA is said so.
    const std::string url = "modbus+tls://127.0.0.1:" + std::to_string(access);
    // `args` is taken by value, so each call appends the connection options to its own copy of the
    // subcommand.
    const auto as = [&](const std::string& who, std::vector<std::string> args) {
        args.insert(args.end(), {"--port", url, "--tls-cert", c.Path(who + ".crt"), "--tls-key", c.Path(who + ".key"),
                                 "--tls-ca", c.Path("ca.crt")});
        return Velmor(args);
    };
    auto v = as("engineer", {"get", "--id", "7"});
    EXPECT_EQ(v.code, 0) << v.err;
    // ID 7 also shows that the engineer's write above left the module where it was.
    EXPECT_EQ(v.out, "ID 7, 9600 baud, parity none, mode none, KVT-6150-V10\n");
    v = as("operator", {"get", "--id", "1"});
    EXPECT_EQ(v.code, 0) << v.err;
    v = as("operator", {"set", "--id", "7", "--new-id", "8"});
    EXPECT_EQ(v.code, 3) << v.err;
    EXPECT_NE(v.err.find("exception 01"), std::string::npos) << v.err;
    // Here the client trusts the wrong CA, so it is velmor that refuses the gateway: exit code 4,
    // apart from the 3 of a Modbus exception.
    v = Velmor({"get", "--port", url, "--tls-ca", c.Path("other-ca.crt")});
    EXPECT_EQ(v.code, 4) << v.err;
    EXPECT_NE(v.err.find("the gateway's certificate: "), std::string::npos) << v.err;
    // The server of the last readings over TLS too: any role reads.
    EXPECT_EQ(Ask(readings, c, "operator", kReadInputs), "00010000000b0103080fa01f402ee04e20");
    EXPECT_EQ(Ask(readings, c, "", kReadInputs).rfind("ERROR: ", 0), 0u);
    ::kill(velmor, SIGTERM);
    ::waitpid(velmor, nullptr, 0);
    // Read only after waitpid(), when velmor has exited and can add nothing more. The lines looked
    // for match the cases above: the engineer's connection, the operator's write, the write
    // without a role, and the clients that got no handshake.
    const std::string err = FileText(folder / "err.txt");
    EXPECT_NE(err.find("TLS, certificate \"engineer\", role engineer"), std::string::npos) << err;
    EXPECT_NE(err.find("refused (writes are the engineer role's, not the operator's)"), std::string::npos) << err;
    EXPECT_NE(err.find("refused (writes are the engineer role's; the certificate names none)"), std::string::npos) << err;
    EXPECT_NE(err.find("closed: no TLS handshake ("), std::string::npos) << err;
    fs::remove_all(folder);
}

TEST(VelmorModbusSecurity, MbapsNeedsItsFilesAndAKeyThatIsTheCertificates)
{
    Certificates c;
    ASSERT_TRUE(c.Made());
    SimProcess sim(5, {});
    auto o = Velmor({"read", "--port", sim.LinkPath(), "--line-access", "mbaps://127.0.0.1"});
    EXPECT_EQ(o.code, 2);
    EXPECT_NE(o.err.find("mbaps:// needs --tls-cert (ours) and --tls-ca (the CA that signs the clients)"), std::string::npos)
        << o.err;
    // Both files are valid by themselves; only the pairing is wrong, since the key belongs to the
    // operator's certificate.
    o = Velmor({"read", "--port", sim.LinkPath(), "--line-access", "mbaps://127.0.0.1:" + std::to_string(FreeLocalPort()),
                "--tls-cert", c.Path("gateway.crt"), "--tls-key", c.Path("operator.key"), "--tls-ca", c.Path("ca.crt")});
    EXPECT_EQ(o.code, 2);
    EXPECT_NE(o.err.find("is not --tls-cert's"), std::string::npos) << o.err;
}

} // namespace
