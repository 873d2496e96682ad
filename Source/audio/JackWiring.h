#pragma once

#include <atomic>
#include <string>
#include <vector>

#include <jack/types.h>

// A JACK client of the program's own, beside the one PortAudio opens for its
// streams, for what PortAudio's JACK host API cannot do: tell when the server
// goes away, read and restore the connections of the stream's ports, and give
// the ports of a reopened stream their first names back (PortAudio numbers
// the ports of every new stream on from the last: in_2, in_3, ...).
// It has no ports and takes no part in the process cycle. GUI thread only,
// except that JACK reports the server's end on a thread of its own.
class JackWiring {
public:
    // Connects to the server PortAudio's JACK host API uses (JACK's default
    // server); never starts one.
    JackWiring();
    ~JackWiring();
    JackWiring(const JackWiring&) = delete;
    JackWiring& operator=(const JackWiring&) = delete;

    // False when no server answered: then nothing below does anything.
    bool connected() const { return client != nullptr; }
    // True once the server this client was connected to has gone away, or
    // when it could not be reached at all.
    bool serverGone() const { return client == nullptr || shutDown.load(std::memory_order_acquire); }
    // Asks the server about this client: false when it does not answer, also
    // when its end was never reported.
    bool serverAnswers() const;

    // One port of a stream: its direction and the full names of the ports
    // it is connected to.
    struct Port {
        bool input = false;
        std::vector<std::string> connections;
    };
    // What remember() kept: the stream's devices (PortAudio's names) and its
    // ports in channel order (in_N by N, then out_N by N).
    struct Remembered {
        std::string inputDevice;
        std::string outputDevice;
        std::vector<Port> ports;
    };

    // Keeps the connections of the client's stream ports, before its stream closes.
    void remember(const std::string& clientName, const std::string& inputDevice,
                  const std::string& outputDevice);
    // Renames the client's in_* and out_* ports to in_0, in_1, ... and out_0,
    // out_1, ... in channel order. When the stream is on the devices that
    // remember() saw, with as many ports each way, each port's connections are
    // then made what they were: those missing are made, others removed.
    void restore(const std::string& clientName, const std::string& inputDevice,
                 const std::string& outputDevice) const;

    Remembered remembered;

private:
    static void onShutdown(void* self);
    std::vector<Port> streamPorts(const std::string& clientName) const;

    jack_client_t* client = nullptr;
    std::atomic<bool> shutDown{false};
};
