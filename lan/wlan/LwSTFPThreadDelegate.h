#pragma once
// Told, on the socket thread, when the pairing connection broke (it could not be made, the
// server closed it, or waiting on it failed), so that a new pairing may start.
class LwSTFPThreadDelegate {
public:
    virtual ~LwSTFPThreadDelegate() = default;
    virtual void STFPThreadBroken() = 0;
};
