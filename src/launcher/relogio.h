#pragma once
// The launcher's clock and sleep, replaced by tests.
#include <cstdint>

class Relogio
{
public:
    virtual ~Relogio() = default;
    // Milliseconds of a monotonic clock; wraps around like a 32-bit tick count.
    virtual uint32_t milissegundos() = 0;
    virtual void dormir(int milissegundos) = 0;
};

class RelogioDoSistema : public Relogio
{
public:
    uint32_t milissegundos() override;
    void dormir(int milissegundos) override;
};
