// Services the numerical core needs from whoever runs it: console output,
// warnings and the user-interrupt poll. The R binding supplies an
// implementation backed by the R API; the C++ tests use SilentHost.
#ifndef TAVIMOR_HOST_H
#define TAVIMOR_HOST_H

#include <string>

namespace tavimor {

class Host {
public:
    virtual ~Host() = default;
    // Writes text to the console exactly as given.
    virtual void print(const std::string& text) = 0;
    // Issues a warning. May throw (for example when warnings are errors).
    virtual void warning(const std::string& text) = 0;
    // Polls for a user interrupt; throws if one is pending.
    virtual void check_interrupt() = 0;
};

// A host that prints nothing, ignores warnings and is never interrupted.
class SilentHost : public Host {
public:
    void print(const std::string&) override {}
    void warning(const std::string&) override {}
    void check_interrupt() override {}
};

// The process-wide silent host, used when a caller supplies none.
inline Host& silent_host() {
    static SilentHost host;
    return host;
}

}  // namespace tavimor

#endif
