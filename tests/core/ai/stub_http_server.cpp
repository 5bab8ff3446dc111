/*
 * Accepts loopback connections on one thread and handles a single request on a further thread for
 * each. Such a thread reads the request to its end, records it and copies the current handler
 * under the mutex, then calls the handler and writes its reply with the mutex released. Socket,
 * port and TLS context are set before the serving thread starts and released after it has been
 * joined, so they need no lock. The stop flag ends the accept loop and cuts short replies that are
 * being held back.
 */
#include "tests/core/ai/stub_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <pthread.h>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <strings.h>

namespace tests {

namespace {

// The default keeps unlisted codes usable: the built-in 404 goes out as "HTTP/1.1 404 Whatever".
const char* reason_of(int status) {
    switch (status) {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 401: return "Unauthorized";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        default: return "Whatever";
    }
}

// A byte stream over a plain socket or a TLS session.
struct Stream {
    int fd;
    // Null selects the plain socket calls. Neither member is owned: handle() keeps the session and
    // its caller closes the descriptor.
    SSL* ssl = nullptr;

    // Zero or a negative result covers end of stream, error and time-out alike; callers stop
    // reading on each of them.
    long read_some(char* data, std::size_t size) {
        if (ssl) return SSL_read(ssl, data, static_cast<int>(size));
        return ::recv(fd, data, size, 0);
    }
    // Loops because one call may take only part of the data. MSG_NOSIGNAL turns a vanished client
    // into an error return on the plain path; SSL_write has no such flag, which is why handle()
    // blocks SIGPIPE. Empty data succeeds without a write.
    bool write_all(const std::string& data) {
        std::size_t sent = 0;
        while (sent < data.size()) {
            const long n = ssl ? SSL_write(ssl, data.data() + sent, static_cast<int>(data.size() - sent))
                               : ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
};

SSL_CTX* make_self_signed_context(std::string& cert_file) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* cert = X509_new();
    // The field counts from zero, so 2 means X.509 version 3, which the extensions below require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Starts a minute in the past so that a slightly earlier clock still accepts it, and ends an
    // hour from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    // Clients check an IP address against subjectAltName, and CA:TRUE lets the certificate act as
    // its own trust anchor.
    for (const char* ext : {"subjectAltName=IP:127.0.0.1", "basicConstraints=critical,CA:TRUE"}) {
        const std::string text(ext);
        // Splits at the first "=": "basicConstraints" and "critical,CA:TRUE".
        const auto eq = text.find('=');
        X509_EXTENSION* extension =
            X509V3_EXT_conf(nullptr, &v3, text.substr(0, eq).c_str(), text.substr(eq + 1).c_str());
        // Adds a copy at the end, so the original still has to be freed.
        X509_add_ext(cert, extension, -1);
        X509_EXTENSION_free(extension);
    }
    // The signature covers all fields and extensions, so it comes after the last of them.
    X509_sign(cert, key, EVP_sha256());

    // A writable array, because mkstemp replaces the X characters in place.
    char path[] = "/tmp/tessaron-stub-cert-XXXXXX";
    const int fd = mkstemp(path);
    FILE* file = fdopen(fd, "w");
    PEM_write_X509(file, cert);
    // Flushes the PEM text and closes `fd` too, which the FILE took over.
    std::fclose(file);
    cert_file = path;

    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx, cert);
    SSL_CTX_use_PrivateKey(ctx, key);
    // The context holds its own references to certificate and key, so these are dropped here.
    X509_free(cert);
    EVP_PKEY_free(key);
    return ctx;
}

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return {};
}

// Tells an absent header from one with an empty value, which header() reports alike.
bool RecordedRequest::has_header(const std::string& name) const {
    for (const auto& entry : headers)
        if (strcasecmp(entry.first.c_str(), name.c_str()) == 0) return true;
    return false;
}

// The environment is changed for the whole process and not restored.
StubHttpServer::StubHttpServer(Tls tls) : m_tls(tls) {
    // Test traffic stays on loopback: libcurl would send it to a proxy named
    // in the environment.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);
    m_listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname then reports.
    address.sin_port = 0;
    if (::bind(m_listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listen_fd, 16) != 0)
        throw std::runtime_error("stub server: cannot listen on 127.0.0.1");
    socklen_t length = sizeof address;
    ::getsockname(m_listen_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    if (m_tls == Tls::SelfSigned) m_ssl_ctx = make_self_signed_context(m_cert_file);
    // Comes last, because serve() uses the listener and the TLS context without a lock.
    m_thread = std::thread([this] { serve(); });
}

StubHttpServer::~StubHttpServer() {
    m_stopping = true;
    m_wake.notify_all();
    // serve() joins the connection threads before it returns, so after this nothing uses the
    // socket, the context or the handler.
    m_thread.join();
    ::close(m_listen_fd);
    if (m_ssl_ctx) SSL_CTX_free(static_cast<SSL_CTX*>(m_ssl_ctx));
    if (!m_cert_file.empty()) ::unlink(m_cert_file.c_str());
}

std::string StubHttpServer::origin() const {
    return std::string(m_tls == Tls::Off ? "http" : "https") + "://127.0.0.1:" + std::to_string(m_port);
}

// May be called while the server runs. A request that has already copied the old handler is still
// answered by it.
void StubHttpServer::set_handler(std::function<StubReply(const RecordedRequest&)> handler) {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

void StubHttpServer::always_reply(StubReply reply) {
    set_handler([reply](const RecordedRequest&) { return reply; });
}

// Returns a copy, since connection threads may append meanwhile. A request is recorded before its
// reply is written, so a client that has its reply will find the request here.
std::vector<RecordedRequest> StubHttpServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void StubHttpServer::serve() {
    while (!m_stopping) {
        pollfd waiting{m_listen_fd, POLLIN, 0};
        // The 50 ms limit lets the loop see the stop flag even when no client connects.
        if (::poll(&waiting, 1, 50) <= 0) continue;
        const int fd = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Each connection on its own thread: a reply held back for a
        // time-out test must not hold up the next request.
        m_connections.emplace_back([this, fd] {
            handle(fd);
            ::close(fd);
        });
    }
    // Finished threads stay in the vector until this point. Only this thread touches it, so it
    // needs no lock.
    for (auto& connection : m_connections) connection.join();
}

// Returns without recording anything if the handshake fails or the client stops before the head
// and body are complete.
void StubHttpServer::handle(int fd) {
    // A client that hung up makes the next TLS write raise SIGPIPE; keep it
    // pending on this thread instead of ending the test process.
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
    // Each receive waits at most five seconds, so a silent client cannot hold up the destructor's
    // join for good.
    timeval read_limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &read_limit, sizeof read_limit);
    Stream stream{fd};
    // Frees the session on every return path, before the caller closes `fd`; SSL_free leaves a
    // descriptor set by SSL_set_fd open.
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(nullptr, &SSL_free);
    if (m_ssl_ctx) {
        ssl.reset(SSL_new(static_cast<SSL_CTX*>(m_ssl_ctx)));
        SSL_set_fd(ssl.get(), fd);
        if (SSL_accept(ssl.get()) != 1) return;  // e.g. the client refused our certificate
        stream.ssl = ssl.get();
    }

    std::string data;
    char buffer[16384];
    std::size_t head_end;
    // Searches all the data each time, because the blank line may be split between two reads.
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
        const long n = stream.read_some(buffer, sizeof buffer);
        if (n <= 0) return;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    RecordedRequest request;
    std::size_t line_start = 0;
    bool first = true;
    while (line_start < head_end) {
        // Always found: `head_end` is itself the line break of the last header line, after which
        // `line_start` passes it and the loop ends.
        std::size_t line_end = data.find("\r\n", line_start);
        const std::string line = data.substr(line_start, line_end - line_start);
        line_start = line_end + 2;
        if (first) {
            // For "GET /v1/models HTTP/1.1", a is 3 and b is 14, so the target is the 10
            // characters from index 4.
            const auto a = line.find(' ');
            const auto b = line.find(' ', a + 1);
            request.method = line.substr(0, a);
            request.target = line.substr(a + 1, b - a - 1);
            first = false;
            continue;
        }
        const auto colon = line.find(':');
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        request.headers.emplace_back(line.substr(0, colon), value);
    }
    const std::string length_text = request.header("Content-Length");
    const std::size_t body_length = length_text.empty() ? 0 : std::stoul(length_text);
    // The last read may have brought part of the body along; the loop below fetches only the rest.
    request.body = data.substr(head_end + 4);
    while (request.body.size() < body_length) {
        const long n = stream.read_some(buffer, sizeof buffer);
        if (n <= 0) return;
        request.body.append(buffer, static_cast<std::size_t>(n));
    }

    std::function<StubReply(const RecordedRequest&)> handler;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        // Copied so that it can run without the mutex. A handler may then call requests() or
        // set_handler() without a deadlock, and a slow one does not block other connections.
        handler = m_handler;
    }
    const StubReply reply = handler ? handler(request) : StubReply{404, {}, "no handler"};

    // Waits on the condition variable instead of sleeping, so that shutdown can end the delay
    // early.
    const auto pause = [&](int ms) {
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_stopping.load(); });
    };
    if (reply.delay_before_head_ms > 0) pause(reply.delay_before_head_ms);
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason_of(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    // States the full body length even when only half is sent at first, so the client keeps
    // waiting for the rest.
    head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    if (reply.delay_mid_body_ms > 0) {
        // Rounds down: a 5-byte body goes out as 2 bytes, then 3.
        const std::size_t half = reply.body.size() / 2;
        if (!stream.write_all(head + reply.body.substr(0, half))) return;
        pause(reply.delay_mid_body_ms);
        stream.write_all(reply.body.substr(half));
    } else {
        stream.write_all(head + reply.body);
    }
    if (stream.ssl) SSL_shutdown(stream.ssl);
}

}  // namespace tests
