/*
 * Runs a JACK client of the program's own that works on the ports of the stream's client, named
 * "client:in_N" and "client:out_N". JACK's shutdown callback sets an atomic flag, and every query
 * to the server checks that flag first. Helpers in the unnamed namespace list those ports, inputs
 * first and then by number, and copy each port's connections into owned strings, freeing JACK's
 * arrays. remember() stores the connections port by port in that order. restore() later renumbers
 * the ports from 0 and, when the devices and directions still match, makes each port's connections
 * equal to the stored ones.
 */
#include "audio/JackWiring.h"

#include <algorithm>
#include <cstdlib>

#include <jack/jack.h>

namespace {

constexpr const char* kWiringClientName = "Quenfor-control";

// "in_12" gives 12; -1 for a name of any other form.
long portNumber(const std::string& shortName, const std::string& prefix) {
    // Refuses names without the prefix and the bare prefix itself. The end check then refuses
    // trailing text, so "in_1a" gives -1, and the sign check refuses "in_-3".
    if (shortName.compare(0, prefix.size(), prefix) != 0 || shortName.size() == prefix.size()) {
        return -1;
    }
    char* end = nullptr;
    const char* digits = shortName.c_str() + prefix.size();
    const long number = std::strtol(digits, &end, 10);
    return *end == '\0' && number >= 0 ? number : -1;
}

// Copies a null-terminated array that JACK allocated, then releases it with jack_free. A null
// array gives an empty list.
std::vector<std::string> takeNames(const char** names) {
    std::vector<std::string> result;
    for (int i = 0; names != nullptr && names[i] != nullptr; ++i) {
        result.emplace_back(names[i]);
    }
    if (names != nullptr) {
        jack_free(names);
    }
    return result;
}

// The client's in_N and out_N ports as (input, number, full name), in channel order.
struct OwnPort {
    bool input;
    long number;
    std::string name;
};

std::vector<OwnPort> ownPorts(jack_client_t* client, const std::string& clientName) {
    std::vector<OwnPort> ports;
    const std::string prefix = clientName + ":";
    for (const std::string& name : takeNames(jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, 0))) {
        if (name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const std::string shortName = name.substr(prefix.size());
        if (const long in = portNumber(shortName, "in_"); in >= 0) {
            ports.push_back({true, in, name});
        } else if (const long out = portNumber(shortName, "out_"); out >= 0) {
            ports.push_back({false, out, name});
        }
    }
    // Inputs sort before outputs, then by numeric value rather than text, so in_2 comes before
    // in_10. restore() and remember() both rely on this order to pair ports by position.
    std::sort(ports.begin(), ports.end(), [](const OwnPort& a, const OwnPort& b) {
        return a.input != b.input ? a.input : a.number < b.number;
    });
    return ports;
}

std::vector<std::string> connectionsOf(jack_client_t* client, const std::string& portName) {
    jack_port_t* port = jack_port_by_name(client, portName.c_str());
    return port == nullptr ? std::vector<std::string>{}
                           : takeNames(jack_port_get_all_connections(client, port));
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

JackWiring::JackWiring() {
    jack_status_t status{};
    client = jack_client_open(kWiringClientName, JackNoStartServer, &status);
    if (client != nullptr) {
        jack_on_shutdown(client, &JackWiring::onShutdown, this);
    }
}

JackWiring::~JackWiring() {
    // A client whose server has gone cannot say goodbye to it; its memory is
    // left to the end of the process rather than risk a call that waits.
    if (client != nullptr && !shutDown.load(std::memory_order_acquire)) {
        jack_client_close(client);
    }
}

void JackWiring::onShutdown(void* self) {
    static_cast<JackWiring*>(self)->shutDown.store(true, std::memory_order_release);
}

bool JackWiring::serverAnswers() const {
    if (serverGone()) {
        return false;
    }
    // Asks the server for this client's own UUID. A null answer counts as no reply, and a returned
    // string belongs to the caller to free.
    char* uuid = jack_get_uuid_for_client_name(client, jack_get_client_name(client));
    if (uuid == nullptr) {
        return false;
    }
    jack_free(uuid);
    return true;
}

std::vector<JackWiring::Port> JackWiring::streamPorts(const std::string& clientName) const {
    std::vector<Port> result;
    if (serverGone()) {
        return result;
    }
    for (const OwnPort& port : ownPorts(client, clientName)) {
        result.push_back({port.input, connectionsOf(client, port.name)});
    }
    return result;
}

void JackWiring::remember(const std::string& clientName, const std::string& inputDevice,
                          const std::string& outputDevice) {
    remembered = {inputDevice, outputDevice, streamPorts(clientName)};
}

void JackWiring::restore(const std::string& clientName, const std::string& inputDevice,
                         const std::string& outputDevice) const {
    if (serverGone()) {
        return;
    }
    std::vector<OwnPort> ports = ownPorts(client, clientName);
    // Indexed by port.input, so [0] counts outputs and [1] inputs. Because the ports are sorted,
    // the Nth port of each direction should be number N; for example, in_2 and in_3 become in_0
    // and in_1.
    long nextNumber[2] = {0, 0}; // outputs, inputs
    for (OwnPort& port : ports) {
        const long wanted = nextNumber[port.input]++;
        if (port.number == wanted) {
            continue;
        }
        const std::string shortName = (port.input ? "in_" : "out_") + std::to_string(wanted);
        if (jack_port_t* handle = jack_port_by_name(client, port.name.c_str());
            handle != nullptr && jack_port_rename(client, handle, shortName.c_str()) == 0) {
            port.name = clientName + ":" + shortName;
        }
    }

    const std::vector<Port>& wiring = remembered.ports;
    if (inputDevice != remembered.inputDevice || outputDevice != remembered.outputDevice ||
        wiring.size() != ports.size()) {
        return; // other devices: PortAudio's own connections to them stand
    }
    // Ports are paired by position. A direction mismatch at any position means the layouts differ,
    // and no connection is changed.
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (wiring[i].input != ports[i].input) {
            return;
        }
    }
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const OwnPort& port = ports[i];
        const std::vector<std::string>& wanted = wiring[i].connections;
        const std::vector<std::string> present = connectionsOf(client, port.name);
        // JACK names the source first whichever side is ours.
        auto link = [&](const std::string& other, bool make) {
            const char* source = port.input ? other.c_str() : port.name.c_str();
            const char* destination = port.input ? port.name.c_str() : other.c_str();
            make ? jack_connect(client, source, destination) : jack_disconnect(client, source, destination);
        };
        // Unwanted connections are removed before missing ones are made. The results of
        // jack_disconnect and jack_connect are not checked.
        for (const std::string& other : present) {
            if (!contains(wanted, other)) {
                link(other, false);
            }
        }
        for (const std::string& other : wanted) {
            if (!contains(present, other)) {
                link(other, true); // a port that has gone since is simply not found
            }
        }
    }
}
