// Records what an interactive shell sends back, chunk by chunk, through the
// real session manager: the same "ssh:terminal-data" payloads the page gets.
//
//   record HOST PORT USER KEY_FILE KNOWN_HOSTS OUT.json < steps.json
//
// steps.json: [{"name": "...", "steps": [{"write": "...", "waitMs": 800}, ...]}, ...]
// Each scenario runs in a fresh shell; the output lists, per scenario, the
// chunks that arrived after each write.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/common/json.hpp"
#include "core/sessions/session_manager.hpp"
#include "core/ssh/home_dir.hpp"

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: record HOST PORT USER KEY_FILE KNOWN_HOSTS OUT.json < steps.json\n");
        return 2;
    }
    const std::filesystem::path known_hosts = argv[5];
    core::ssh::set_known_hosts_provider([known_hosts] { return std::optional(known_hosts); });

    const core::Json scenarios = core::Json::parse(std::string(std::istreambuf_iterator<char>(std::cin), {}));
    core::sessions::SessionManager manager;
    core::ssh::ConnectionConfig config;
    config.host = argv[1];
    config.port = static_cast<std::uint16_t>(std::stoi(argv[2]));
    config.username = argv[3];
    config.private_key = argv[4];
    if (auto r = manager.connect("main-connection", config); !r.is_ok()) {
        std::fprintf(stderr, "connect: %s\n", r.message().c_str());
        return 1;
    }

    std::mutex mutex;
    std::vector<core::Json> chunks;
    auto emit = [&](const std::string& event, const core::Json& payload) {
        if (event != "ssh:terminal-data") return;
        std::lock_guard lock(mutex);
        chunks.push_back(payload["data"]);
    };
    auto take = [&] {
        std::lock_guard lock(mutex);
        core::Json out = core::Json::array();
        for (auto& c : chunks) out.push_back({{"output", c["output"]}, {"raw", c["raw"]}});
        chunks.clear();
        return out;
    };

    core::Json result = core::Json::array();
    int n = 0;
    for (const auto& scenario : scenarios) {
        const std::string key = "rec" + std::to_string(n++);
        if (auto r = manager.open_shell(key, 80, 24, emit); !r.is_ok()) {
            std::fprintf(stderr, "open_shell: %s\n", r.message().c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        core::Json record = {{"name", scenario["name"]}, {"banner", take()}, {"steps", core::Json::array()}};
        for (const auto& step : scenario["steps"]) {
            const std::string data = step["write"].get<std::string>();
            if (auto r = manager.write_to_shell(key, data); !r.is_ok()) {
                std::fprintf(stderr, "write: %s\n", r.message().c_str());
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(step.value("waitMs", 800)));
            record["steps"].push_back({{"write", data}, {"chunks", take()}});
        }
        manager.close_shell(key);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        take();
        result.push_back(record);
    }
    manager.disconnect_all();
    // The core logs to standard output, so the record goes to a file.
    std::ofstream(argv[6]) << result.dump(2) << "\n";
    return 0;
}
