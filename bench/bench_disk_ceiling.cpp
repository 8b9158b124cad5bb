// What this machine's disk allows lock-step peers whose every message is on the disk before
// its answer: the least a result port can do, without Relayon's own work around it.
//
// Clients are threads, each a blocking loopback connection that sends a 450-byte message and
// waits for its 3-byte answer before the next. The server is one thread: it reads what the
// connections hold, writes each message to a new file under a temporary name and renames it,
// calls syncfs() once for the turn and answers the turn's messages. The files stay (the result
// poll would take them later); the directory is emptied at the end.
//
//   build-rel/bin/bench_disk_ceiling [--connections N] [--messages M] [--dir D] [--overlap]
//
// --overlap flushes on a second thread while the next turn's files are written (a turn is
// what came in while the previous flush ran), to see whether lock-step peers gain from it.
// D is the directory of the files (default: a new one under /tmp, which should be on the disk
// that the result directory is on).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr size_t kMessage = 450;

[[noreturn]] void die(const char *what)
{
    std::perror(what);
    std::exit(1);
}

struct Files {
    std::string dir;
    long written = 0;

    void write(const char *data)
    {
        const std::string temporary = dir + "/.t" + std::to_string(written) + ".tmp";
        const std::string name = dir + "/" + std::to_string(written++) + ".hl7";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, data, kMessage) != ssize_t(kMessage))
            die("write");
        if (::rename(temporary.c_str(), name.c_str()) != 0)
            die("rename");
        ::close(fd);
    }
};

// Reads what a connection holds; each whole message becomes a file. Returns how many.
int take(int fd, std::string &held, Files &files)
{
    char buffer[8192];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0)
        return 0;
    held.append(buffer, size_t(n));
    int whole = 0;
    while (held.size() >= kMessage) {
        files.write(held.data());
        held.erase(0, kMessage);
        ++whole;
    }
    return whole;
}

void answer(int fd, int count)
{
    for (int i = 0; i < count; ++i)
        if (::send(fd, "AA\n", 3, MSG_NOSIGNAL) != 3)
            die("send");
}

} // namespace

int main(int argc, char **argv)
{
    int connections = 8;
    long messages = 16000;
    bool overlap = false;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--connections" && i + 1 < argc)
            connections = std::atoi(argv[++i]);
        else if (a == "--messages" && i + 1 < argc)
            messages = std::atol(argv[++i]);
        else if (a == "--dir" && i + 1 < argc)
            dir = argv[++i];
        else if (a == "--overlap")
            overlap = true;
        else {
            std::fprintf(stderr, "usage: %s [--connections N] [--messages M] [--dir D] [--overlap]\n", argv[0]);
            return 2;
        }
    }
    bool ownDir = false;
    if (dir.empty()) {
        char pattern[] = "/tmp/disk-ceiling.XXXXXX";
        if (!::mkdtemp(pattern))
            die("mkdtemp");
        dir = pattern;
        ownDir = true;
    }
    const int directory = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        die(dir.c_str());

    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(listener, 64) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        die("listen");

    const long each = messages / connections;
    std::vector<std::thread> clients;
    for (int c = 0; c < connections; ++c) {
        clients.emplace_back([&address, each] {
            const int s = ::socket(AF_INET, SOCK_STREAM, 0);
            if (::connect(s, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
                die("connect");
            int one = 1;
            ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            const std::string message(kMessage, 'x');
            char reply[3];
            for (long k = 0; k < each; ++k)
                if (::send(s, message.data(), message.size(), MSG_NOSIGNAL) != ssize_t(message.size())
                    || ::recv(s, reply, sizeof reply, MSG_WAITALL) != ssize_t(sizeof reply))
                    die("client");
            ::close(s);
        });
    }
    std::vector<int> links;
    for (int c = 0; c < connections; ++c) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            die("accept");
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        links.push_back(fd);
    }

    Files files{dir};
    std::vector<std::string> held(static_cast<size_t>(connections));
    std::vector<int> waiting(static_cast<size_t>(connections), 0); // written, not yet in a flush
    const long total = each * connections;
    long answered = 0;
    long flushes = 0;
    const auto start = std::chrono::steady_clock::now();
    std::vector<pollfd> polls;
    for (int fd : links)
        polls.push_back({fd, POLLIN, 0});
    // The connections that poll found readable give their whole messages; true when any waits.
    const auto takeReady = [&] {
        bool any = false;
        for (size_t i = 0; i < links.size(); ++i) {
            if (polls[i].revents & POLLIN)
                waiting[i] += take(links[i], held[i], files);
            any = any || waiting[i] > 0;
        }
        return any;
    };
    const auto answerAll = [&](std::vector<int> &counts) {
        for (size_t i = 0; i < links.size(); ++i) {
            answer(links[i], counts[i]);
            answered += std::exchange(counts[i], 0);
        }
    };

    if (!overlap) {
        while (answered < total) {
            if (::poll(polls.data(), polls.size(), 1000) <= 0)
                continue;
            if (!takeReady())
                continue; // only part of a message so far
            if (::syncfs(directory) != 0)
                die("syncfs");
            ++flushes;
            answerAll(waiting);
        }
    } else {
        const int flushed = ::eventfd(0, EFD_CLOEXEC);
        polls.push_back({flushed, POLLIN, 0});
        std::mutex mutex;
        std::condition_variable wake;
        bool busy = false;
        bool done = false;
        std::thread flusher([&] {
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                wake.wait(lock, [&] { return busy || done; });
                if (!busy)
                    return;
                lock.unlock();
                if (::syncfs(directory) != 0)
                    die("syncfs");
                lock.lock();
                busy = false; // before the word goes out: the next turn may be handed over at once
                const uint64_t one = 1;
                if (::write(flushed, &one, sizeof one) != sizeof one)
                    die("eventfd");
            }
        });
        std::vector<int> inFlush(static_cast<size_t>(connections), 0);
        bool flushing = false;
        while (answered < total) {
            if (::poll(polls.data(), polls.size(), 1000) <= 0)
                continue;
            if (polls.back().revents & POLLIN) {
                uint64_t n;
                if (::read(flushed, &n, sizeof n) != sizeof n)
                    die("eventfd");
                answerAll(inFlush);
                flushing = false;
            }
            if (takeReady() && !flushing) {
                inFlush.swap(waiting);
                flushing = true;
                ++flushes;
                std::lock_guard<std::mutex> lock(mutex);
                busy = true;
                wake.notify_one();
            }
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            wake.notify_one();
        }
        flusher.join();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (std::thread &t : clients)
        t.join();
    std::printf("%d connections, %s: %ld msgs in %.2f s = %.0f msg/s, %.1f msgs a flush\n", connections,
                overlap ? "flush overlapping the next writes" : "write, flush, answer", total, seconds,
                double(total) / seconds, double(total) / double(flushes));
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        std::filesystem::remove(entry.path());
    if (ownDir)
        std::filesystem::remove(dir);
    return 0;
}
