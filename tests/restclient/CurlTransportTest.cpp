// The libcurl transport against 127.0.0.1: an in-process HTTP and HTTPS server
// that records what arrives, a listener that never accepts (the two timeout
// rows wait one second each), and a recording server that every proxy
// variable of the environment names. A refused connection and an untrusted
// or a trusted certificate are CliE2ETest's.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <unistd.h>

#include <mutex>
#include <regex>
#include <thread>

#include "host/PlatformInfo.h"
#include "restclient/CurlTransport.h"
#include "tests/support/CapturingLogWriter.h"
#include "tests/support/ScopedTempDir.h"

namespace {

using afs_rest::CCurlTransport;

// A TCP socket bound to 127.0.0.1 that listens without ever accepting.
struct CBareSocket {
    CBareSocket() : nSocket(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{AF_INET, 0, {htonl(INADDR_LOOPBACK)}, {}};
        socklen_t length = sizeof(address);
        if (bind(nSocket, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(nSocket, 4) != 0 ||
            getsockname(nSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("CBareSocket: no socket on 127.0.0.1");
        nPort = ntohs(address.sin_port);
    }
    ~CBareSocket() { close(nSocket); }
    int nSocket, nPort = 0;
};

// Answers /api/nutanix/v3/<n> with n bytes and keeps one line per request.
class CRecordingServer {
public:
    CRecordingServer(const std::string& strCert, const std::string& strKey)
        : ptrServer(strCert.empty() ? std::make_unique<httplib::Server>()
                                    : std::make_unique<httplib::SSLServer>(strCert.c_str(), strKey.c_str())) {
        const auto answer = [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard<std::mutex> lock(mutexSeen);
            const size_t uApi = request.path.find("/api/");  // a proxy is asked for the absolute URL
            strSeen = request.method + " " + (uApi == 0 ? "" : "proxied ") + request.path.substr(uApi) +
                      " [" + request.body + "] " + request.get_header_value("Authorization") + " " +
                      request.get_header_value("Content-Type") + " " + request.get_header_value("Accept") +
                      (request.has_header("Accept-Encoding") ? " gzip" : "");
            response.set_header("Retry-After", "2");  // read from any answer
            response.set_content_provider(std::stoull(request.path.substr(uApi + 16)), "application/json",
                                          [](size_t, size_t length, httplib::DataSink& sink) {
                                              static const std::string block(size_t{1} << 20, 'x');
                                              return sink.write(block.data(), std::min(length, block.size()));
                                          });
        };
        ptrServer->Get(".*", answer).Post(".*", answer).Delete(".*", answer);
        nPort = ptrServer->bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { ptrServer->listen_after_bind(); });
        while (!ptrServer->is_running()) std::this_thread::yield();
    }
    ~CRecordingServer() {
        ptrServer->stop();
        thread.join();
    }
    std::string TakeSeen() {
        std::lock_guard<std::mutex> lock(mutexSeen);
        return std::exchange(strSeen, "");
    }
    int nPort = 0;

private:
    std::unique_ptr<httplib::Server> ptrServer;
    std::thread thread;
    std::mutex mutexSeen;
    std::string strSeen;
};

enum ETarget { ePlain, eTls, eSilent, eProxy };

// One request, on a new transport for szUrl ("": the previous row's). A proxy
// "proxy" is the proxy's URL. szResult ("outcome status bytes retry-after
// cause") and szLog (the lines the transport logged) are regular expressions.
struct Case {
    ETarget eTarget;
    const char* szUrl;
    afs_rest::TransportSettings settings;
    const char *szMethod, *szPath, *szBody, *szResult, *szSeen, *szLog;
};

const char* const kPlain =
    "REST client: http://127\\.0\\.0\\.1:\\d+/api/nutanix/v3 is plain http://: the password of basic "
    "authentication crosses the network unencrypted; use https://";
const afs_rest::TransportSettings kDefaults, kInsecure{10, 300, "", true, ""},
    kProxy{10, 300, "", false, "proxy"};

// Requests on one transport switch methods, so none may keep the last one's.
const Case kCases[] = {
    {ePlain, "http://127.0.0.1", kDefaults, "POST", "4", "{\"a\":1}", "0 200 4 2 ",
     "POST /api/nutanix/v3/4 [{\"a\":1}]", kPlain},
    {ePlain, "", {}, "DELETE", "1", "", "0 200 1 2 ", "DELETE /api/nutanix/v3/1 []", ""},
    {ePlain, "", {}, "POST", "2", "{}", "0 200 2 2 ", "POST /api/nutanix/v3/2 [{}]", ""},
    {ePlain, "", {}, "GET", "268435456", "", "0 200 268435456 2 ", "GET /api/nutanix/v3/268435456 []", ""},
    {ePlain,
     "",
     {},
     "GET",
     "268435457",
     "",
     "2 200 0 0 the response is larger than 268435456 bytes",
     "GET /api/nutanix/v3/268435457 []",
     ""},
    {eSilent,
     "http://127.0.0.1",
     {10, 1, "", false, ""},
     "GET",
     "0",
     "",
     "2 0 0 0 no complete answer within 1 s \\(TransferTimeoutSeconds\\): Operation timed out after \\d{4} "
     "milliseconds with 0 bytes received",
     "",
     kPlain},
    // The handshake never ends: the connect timeout, not the transfer timeout, stops it.
    {eSilent,
     "https://127.0.0.1",
     {1, 60, "", false, ""},
     "GET",
     "0",
     "",
     "1 0 0 0 SSL connection timeout",
     "",
     ""},
    // The certificate names localhost: the host name check must be off too.
    {eTls, "https://127.0.0.1", kInsecure, "GET", "5", "", "0 200 5 2 ", "GET /api/nutanix/v3/5 []",
     "REST client: TLS certificate verification is OFF for https://127\\.0\\.0\\.1:\\d+/api/nutanix/v3 "
     "\\(\\[RestClient\\] InsecureSkipTLSVerify=1\\)"},
    // Only a proxy the settings name sees the request.
    {eProxy, "http://127.0.0.1", kProxy, "GET", "6", "", "0 200 6 2 ", "GET proxied /api/nutanix/v3/6 []",
     kPlain},
    // libcurl quotes a proxy it cannot use; its user and password stay out of the text.
    {eProxy,
     "http://127.0.0.1",
     {10, 300, "", false, "htp://alice:s3cret@127.0.0.1:1"},
     "GET",
     "7",
     "",
     "1 0 0 0 Unsupported proxy scheme for 'htp://\\*\\*\\*@127\\.0\\.0\\.1:1'",
     "",
     kPlain},
};

TEST(CurlTransport, RequestsReachTheServerOrEndInTheRightFailure) {
    CScopedTempDir tempDir;
    const std::string strCert = tempDir.GetPath() + "/cert.pem", strKey = tempDir.GetPath() + "/key.pem";
    ASSERT_EQ(0, system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                         "-subj /CN=localhost -addext subjectAltName=DNS:localhost -keyout " +
                         strKey + " -out " + strCert + " 2>/dev/null")
                            .c_str()));
    CRecordingServer plain("", ""), tls(strCert, strKey), proxy("", "");
    CBareSocket silent;
    const int arrPorts[] = {plain.nPort, tls.nPort, silent.nPort, proxy.nPort};
    CRecordingServer* arrServers[] = {&plain, &tls, nullptr, &proxy};
    const std::string strProxy = "http://127.0.0.1:" + std::to_string(proxy.nPort);
    const char* const arrProxyVariables[] = {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY",
                                             "ALL_PROXY"};
    for (const char* name : arrProxyVariables) setenv(name, strProxy.c_str(), 1);
    for (const char* name : {"no_proxy", "NO_PROXY"}) unsetenv(name);
    std::unique_ptr<CCurlTransport> ptrTransport;
    afs_rest::HttpResponse response;  // reused, as the client does
    for (const Case& row : kCases) {
        SCOPED_TRACE(std::string(row.szUrl) + " " + row.szMethod + " " + row.szPath);
        CScopedLogCapture capture;
        afs_rest::TransportSettings settings = row.settings;
        if (settings.strProxy == "proxy") settings.strProxy = strProxy;
        if (*row.szUrl)
            ptrTransport = std::make_unique<CCurlTransport>(
                afs_rest::ParseServerAddress(row.szUrl + (":" + std::to_string(arrPorts[row.eTarget]))),
                "user", "pw", settings);
        ptrTransport->Perform(afs_rest::HttpRequest{row.szMethod, row.szPath, row.szBody}, response);
        const std::string result = std::to_string(response.eOutcome) + " " +
                                   std::to_string(response.lStatus) + " " +
                                   std::to_string(response.strBody.size()) + " " +
                                   std::to_string(response.lRetryAfterSeconds) + " " + response.strError;
        EXPECT_TRUE(std::regex_match(result, std::regex(row.szResult))) << result;
        EXPECT_EQ(*row.szSeen
                      ? row.szSeen + std::string(" Basic dXNlcjpwdw== application/json application/json gzip")
                      : "",
                  arrServers[row.eTarget] ? arrServers[row.eTarget]->TakeSeen() : "");
        std::string strLog;
        for (const std::string& line : capture->GetMessages()) strLog += line;
        EXPECT_TRUE(std::regex_match(strLog, std::regex(row.szLog))) << strLog;
        EXPECT_EQ("", proxy.TakeSeen());  // its own row took what it saw
    }
    for (const char* name : arrProxyVariables) unsetenv(name);
}

TEST(CurlTransport, SettingsFallBackToDefaultsAndAreCutToOneDay) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "10 300 [] 0 []"},
        {"[RestClient]\nConnectTimeoutSeconds = 5\nTransferTimeoutSeconds = 0\nCABundle = /ca.pem\n"
         "InsecureSkipTLSVerify = 1\nProxy = http://proxy:3128\n",
         "5 300 [/ca.pem] 1 [http://proxy:3128]"},
        {"[RestClient]\nConnectTimeoutSeconds = x\nTransferTimeoutSeconds = 86401\nInsecureSkipTLSVerify = "
         "2\n",
         "10 86400 [] 0 []"},
    };
    CScopedTempDir tempDir;
    for (const auto& test : cases) {
        const afs_rest::TransportSettings settings =
            afs_rest::LoadTransportSettings(ZKPlatformInfo(tempDir.WriteFile("settings.ini", test.first)));
        EXPECT_EQ(test.second,
                  std::to_string(settings.lConnectTimeoutSeconds) + " " +
                      std::to_string(settings.lTransferTimeoutSeconds) + " [" + settings.strCABundle + "] " +
                      std::to_string(settings.bInsecureSkipTLSVerify) + " [" + settings.strProxy + "]")
            << test.first;
    }
}

}  // namespace
