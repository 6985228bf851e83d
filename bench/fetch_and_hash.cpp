// The least any installation that checks its packages must do: fetch each URL in turn into a
// file of DIR, as curl does, and hash the bytes with SHA-256 on a second thread while they are
// written. Nothing is unpacked, no start-up, no signature: the floor under bench/install.
//   bench_fetch_and_hash URL_LIST DIR   prints one line per URL: sha256 file
#include "download/CSha256Stream.h"

#include <curl/curl.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Bytes handed from the receiving thread to the hashing one through a bounded ring: the
// receiver waits when the hash falls 4 MiB behind.
class CHashRing
{
public:
    void Put(const char *data, size_t size)
    {
        while (size > 0) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this]() { return m_filled < m_ring.size(); });
            const size_t at = (m_start + m_filled) % m_ring.size();
            const size_t piece = std::min({size, m_ring.size() - m_filled, m_ring.size() - at});
            lock.unlock();
            std::memcpy(m_ring.data() + at, data, piece);  // only the hasher reads, and not this range
            lock.lock();
            m_filled += piece;
            m_changed.notify_all();
            data += piece;
            size -= piece;
        }
    }

    // Hashes what arrives until End(); returns the digest.
    QByteArray HashUntilEnd()
    {
        CSha256Stream hash;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this]() { return m_filled > 0 || m_ended; });
            if (m_filled == 0)
                break;
            const size_t piece = std::min(m_filled, m_ring.size() - m_start);
            lock.unlock();
            hash.Add(m_ring.data() + m_start, qint64(piece));
            lock.lock();
            m_start = (m_start + piece) % m_ring.size();
            m_filled -= piece;
            m_changed.notify_all();
        }
        m_ended = false;
        return hash.HexDigest();
    }

    void End()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
        m_changed.notify_all();
    }

private:
    std::vector<char> m_ring = std::vector<char>(4 << 20);
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_start = 0;
    size_t m_filled = 0;
    bool m_ended = false;
};

struct CFetch
{
    int descriptor = -1;
    CHashRing *ring = nullptr;
    bool failed = false;
};

size_t OnBody(char *data, size_t size, size_t count, void *context)
{
    CFetch *fetch = static_cast<CFetch *>(context);
    const size_t length = size * count;
    fetch->ring->Put(data, length);
    for (size_t done = 0; done < length;) {
        const ssize_t wrote = write(fetch->descriptor, data + done, length - done);
        if (wrote <= 0) {
            fetch->failed = true;
            return 0;
        }
        done += size_t(wrote);
    }
    return length;
}

bool FetchAndHash(CURL *curl, const std::string &url, const std::string &path, CHashRing *ring)
{
    CFetch fetch;
    fetch.ring = ring;
    fetch.descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fetch.descriptor < 0)
        return false;
    QByteArray digest;
    std::thread hasher([&]() { digest = ring->HashUntilEnd(); });
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fetch);
    const bool ok = curl_easy_perform(curl) == CURLE_OK && !fetch.failed;
    ring->End();
    hasher.join();
    const bool closed = close(fetch.descriptor) == 0;
    std::printf("%s %s\n", digest.constData(), path.c_str());
    return ok && closed;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_fetch_and_hash URL_LIST DIR\n");
        return 2;
    }
    std::ifstream list(argv[1]);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL *curl = curl_easy_init();
    CHashRing ring;
    std::string url;
    int failures = 0;
    for (int index = 0; std::getline(list, url); ++index) {
        if (!FetchAndHash(curl, url, std::string(argv[2]) + "/" + std::to_string(index), &ring)) {
            std::fprintf(stderr, "bench_fetch_and_hash: %s failed\n", url.c_str());
            ++failures;
        }
    }
    curl_easy_cleanup(curl);
    curl_global_cleanup();
    return failures == 0 ? 0 : 1;
}
