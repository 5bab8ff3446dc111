#pragma once
// A small HTTP/1.1 server for the tests, on 127.0.0.1 at a free port, plain
// or TLS with a self-signed certificate made at start. It records every
// request (method, target, headers in order, raw body) and answers each with
// what the test's handler returns. Each connection is served on a thread of
// its own; every reply closes its connection. The destructor stops the
// server and joins its threads.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tests {

struct RecordedRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of the first header called `name` (any case), "" when absent.
    std::string header(const std::string& name) const;
    bool has_header(const std::string& name) const;
};

struct StubReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int delay_before_head_ms = 0;  // wait before sending anything
    int delay_mid_body_ms = 0;     // send head and half the body, then wait
};

class StubHttpServer {
public:
    enum class Tls { Off, SelfSigned };

    explicit StubHttpServer(Tls tls = Tls::Off);
    ~StubHttpServer();
    StubHttpServer(const StubHttpServer&) = delete;
    StubHttpServer& operator=(const StubHttpServer&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
    std::string origin() const;
    // PEM file of the self-signed certificate (TLS only), for trusting it.
    const std::string& certificate_file() const { return m_cert_file; }

    void set_handler(std::function<StubReply(const RecordedRequest&)> handler);
    void always_reply(StubReply reply);
    std::vector<RecordedRequest> requests() const;

private:
    void serve();
    void handle(int fd);

    Tls m_tls;
    int m_listen_fd = -1;
    int m_port = 0;
    void* m_ssl_ctx = nullptr;
    std::string m_cert_file;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::function<StubReply(const RecordedRequest&)> m_handler;
    std::vector<RecordedRequest> m_requests;
    std::vector<std::thread> m_connections;  // owned by the serving thread
    std::thread m_thread;
};

}  // namespace tests
