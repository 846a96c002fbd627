#include "restclient/CurlTransport.h"

#include <algorithm>
#include <cstring>

#include "host/LogWriter.h"
#include "restclient/NutanixException.h"

namespace afs_rest {
namespace {

// libcurl only fails setopt for unknown options or out-of-memory; both mean
// this client cannot work as configured.
template <typename T>
void SetOption(CURL* handle, CURLoption option, T value) {
    CURLcode code = curl_easy_setopt(handle, option, value);
    if (code != CURLE_OK)
        throw NutanixException(std::string("libcurl rejected an option: ") + curl_easy_strerror(code));
}

bool IsNoAnswer(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            return true;
        default:
            return false;
    }
}

// The user and password in a proxy text ("http://USER:PASSWORD@proxy:3128"),
// or "" without them.
std::string ProxyUserInfo(const std::string& proxy) {
    const size_t uScheme = proxy.find("://");
    const size_t uStart = uScheme == std::string::npos ? 0 : uScheme + 3;
    const size_t uAt = proxy.rfind('@', proxy.find('/', uStart));
    return uAt == std::string::npos || uAt < uStart ? std::string() : proxy.substr(uStart, uAt - uStart);
}

}  // namespace

CCurlTransport::CCurlTransport(const ServerAddress& address, const std::string& user,
                               const std::string& password, const TransportSettings& settings)
    : strBaseUrl(address.BaseUrl()),
      strProxyUserInfo(ProxyUserInfo(settings.strProxy)),
      lTransferTimeoutSeconds(settings.lTransferTimeoutSeconds) {
    CURL* curl = handle.Get();
    SetOption(curl, CURLOPT_NOSIGNAL, 1L);  // libcurl must not raise signals in a multi-threaded host
    SetOption(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    SetOption(curl, CURLOPT_FOLLOWLOCATION, 0L);
    SetOption(curl, CURLOPT_TCP_NODELAY, 1L);
    SetOption(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    SetOption(curl, CURLOPT_ACCEPT_ENCODING, "");
    SetOption(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    SetOption(curl, CURLOPT_USERNAME, user.c_str());
    SetOption(curl, CURLOPT_PASSWORD, password.c_str());
    SetOption(curl, CURLOPT_CONNECTTIMEOUT, settings.lConnectTimeoutSeconds);
    SetOption(curl, CURLOPT_TIMEOUT, settings.lTransferTimeoutSeconds);
    SetOption(curl, CURLOPT_ERRORBUFFER, szError);
    SetOption(curl, CURLOPT_WRITEFUNCTION, &CCurlTransport::OnWrite);
    // Fewer, larger reads for megabyte pages.
    SetOption(curl, CURLOPT_BUFFERSIZE, 512L * 1024L);
    SetOption(curl, CURLOPT_WRITEDATA, this);
    if (address.strScheme == "http") {
        HOST_LOG(0,
                 "REST client: %s is plain http://: the password of basic authentication crosses the network "
                 "unencrypted; use https://",
                 strBaseUrl.c_str());
    }
    // The credentials go with every request: only a proxy the site named
    // may see them, never one a variable in the host's environment names.
    // An empty text turns libcurl's reading of http_proxy and the others off.
    SetOption(curl, CURLOPT_PROXY, settings.strProxy.c_str());
    if (!settings.strCABundle.empty()) SetOption(curl, CURLOPT_CAINFO, settings.strCABundle.c_str());
    if (settings.bInsecureSkipTLSVerify) {
        SetOption(curl, CURLOPT_SSL_VERIFYPEER, 0L);
        SetOption(curl, CURLOPT_SSL_VERIFYHOST, 0L);
        HOST_LOG(
            0,
            "REST client: TLS certificate verification is OFF for %s ([RestClient] InsecureSkipTLSVerify=1)",
            strBaseUrl.c_str());
    } else {
        SetOption(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        SetOption(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    }
    curl_slist* headers = nullptr;
    // "Expect:" stops libcurl from waiting for "100 Continue" before larger bodies.
    for (const char* header : {"Content-Type: application/json", "Accept: application/json", "Expect:"}) {
        curl_slist* extended = curl_slist_append(headers, header);
        if (extended == nullptr) {
            curl_slist_free_all(headers);
            throw NutanixException("libcurl could not build the request headers");
        }
        headers = extended;
    }
    handle.SetHeaders(headers);
}

size_t CCurlTransport::OnWrite(char* data, size_t size, size_t count, void* context) {
    CCurlTransport* self = static_cast<CCurlTransport*>(context);
    size_t bytes = size * count;
    std::string& body = self->ptrCurrent->strBody;
    if (body.size() + bytes > kMaxBodyBytes) {
        self->bTooLarge = true;
        return 0;
    }
    if (body.empty()) {
        // Difference pages are about a megabyte: size the body once from the
        // announced length instead of regrowing (and copying) it chunk by chunk.
        curl_off_t llLength = -1;
        if (curl_easy_getinfo(self->handle.Get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &llLength) ==
                CURLE_OK &&
            llLength > 0 && static_cast<size_t>(llLength) <= kMaxBodyBytes) {
            body.reserve(static_cast<size_t>(llLength));
        }
    }
    body.append(data, bytes);
    return bytes;
}

void CCurlTransport::Perform(const HttpRequest& request, HttpResponse& response) {
    CURL* curl = handle.Get();
    response.eOutcome = eFailed;
    response.lStatus = 0;
    response.lRetryAfterSeconds = 0;
    response.strBody.clear();
    response.strError.clear();
    response.strCause.clear();
    ptrCurrent = &response;
    bTooLarge = false;
    szError[0] = '\0';

    strUrl.assign(strBaseUrl).append(1, '/').append(request.strPath);
    SetOption(curl, CURLOPT_URL, strUrl.c_str());
    if (request.strMethod == "POST") {
        SetOption(curl, CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
        SetOption(curl, CURLOPT_POST, 1L);
        SetOption(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.strBody.size()));
        SetOption(curl, CURLOPT_POSTFIELDS, request.strBody.data());
    } else {
        SetOption(curl, CURLOPT_HTTPGET, 1L);
        SetOption(curl, CURLOPT_CUSTOMREQUEST,
                  request.strMethod == "GET" ? nullptr : request.strMethod.c_str());
    }

    CURLcode code = curl_easy_perform(curl);
    ptrCurrent = nullptr;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.lStatus);
    if (code == CURLE_OK) {
        response.eOutcome = eAnswered;
        // libcurl reads both forms, seconds and an HTTP date.
        curl_off_t llRetryAfter = 0;
        if (curl_easy_getinfo(curl, CURLINFO_RETRY_AFTER, &llRetryAfter) == CURLE_OK && llRetryAfter > 0)
            response.lRetryAfterSeconds = static_cast<long>(std::min<curl_off_t>(llRetryAfter, 86400));
        return;
    }
    std::string cause = szError[0] != '\0' ? std::string(szError) : std::string(curl_easy_strerror(code));
    // libcurl quotes a proxy it cannot use as the settings give it.
    for (size_t uAt = strProxyUserInfo.empty() ? std::string::npos : cause.find(strProxyUserInfo);
         uAt != std::string::npos; uAt = cause.find(strProxyUserInfo, uAt + 3))
        cause.replace(uAt, strProxyUserInfo.size(), "***");
    // The system's word for a failed connection ("Connection refused") says
    // more than libcurl's "Couldn't connect to server".
    long osErrno = 0;
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
    response.strCause = osErrno != 0 ? std::strerror(static_cast<int>(osErrno)) : curl_easy_strerror(code);
    // Nothing sent means the time ran out while connecting (or in the TLS
    // handshake): the server is unreachable, not slow.
    long requestBytes = 0;
    curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &requestBytes);
    if (bTooLarge) {
        response.strError = "the response is larger than " + std::to_string(kMaxBodyBytes) + " bytes";
    } else if (code == CURLE_OPERATION_TIMEDOUT && response.lStatus == 0 && requestBytes == 0) {
        response.eOutcome = eUnreachable;  // timed out while connecting
        response.strError = cause;
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        response.strError = "no complete answer within " + std::to_string(lTransferTimeoutSeconds) +
                            " s (TransferTimeoutSeconds): " + cause;
    } else if (IsNoAnswer(code) && response.lStatus == 0) {
        response.eOutcome = eUnreachable;
        response.strError = cause;
    } else {
        response.strError = cause;
    }
    // A half-received answer must not look like a usable body.
    response.strBody.clear();
}

}  // namespace afs_rest
