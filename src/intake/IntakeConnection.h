#pragma once
// The intake's one piece of shared state beside the message object.

// True while a result or completion message is being handled. The shared message object
// holds one message at a time: a second message started while the first is handled is
// refused as busy, and its file waits for the next pass.
bool &intakeBusy();

// The claim of the intake for one message walk, held for the walk's scope. It is granted only
// when no other walk holds the intake (claimed()), and a granted claim gives the intake back
// when it ends, however the walk ends.
class IntakeClaim
{
public:
    IntakeClaim()
        : m_claimed(!intakeBusy())
    {
        if (m_claimed)
            intakeBusy() = true;
    }
    ~IntakeClaim()
    {
        if (m_claimed)
            intakeBusy() = false;
    }
    IntakeClaim(const IntakeClaim &) = delete;
    IntakeClaim &operator=(const IntakeClaim &) = delete;

    bool claimed() const { return m_claimed; }

private:
    const bool m_claimed;
};
