// A two-state flag: automatic mode on (1) or off (0).
#pragma once

#include <cstdint>

class TStacFlg {
public:
    void Toggle() { flag_ = flag_ == 0 ? 1 : 0; }
    void Clear() { flag_ = 0; }
    std::int32_t Value() const { return flag_; }

private:
    std::int32_t flag_ = 0;
};
