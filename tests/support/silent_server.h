#pragma once

// A server that hangs: it accepts every TCP connection on a free local port and never answers
// a byte. For time-outs and Ctrl-C against a database that does not reply.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quellmark::test {

class SilentServer {
public:
    SilentServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::listen(listener_, 16);
        thread_ = std::thread([this] {
            while (true) {
                const int peer = ::accept(listener_, nullptr, nullptr);
                if (peer < 0) return;
                const std::lock_guard lock(mutex_);
                peers_.push_back(peer);
            }
        });
    }
    ~SilentServer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
        for (const int peer : peers_) ::close(peer);
    }
    std::string url(const std::string& query = "") const {
        return "postgresql://quellmark@127.0.0.1:" + std::to_string(port_) + "/postgres" + query;
    }

private:
    int listener_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::vector<int> peers_;
    std::thread thread_;
};

}  // namespace quellmark::test
