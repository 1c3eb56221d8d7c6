#pragma once
// Interfaces identified by GUIDs, as the spectrometer library asks for them: an interface is an
// abstract class deriving virtually from IInterface with a static IID; an object answers
// QueryInterface for the identifiers it supports. TIntf<I> is an interface reference that adds
// and releases references; objects that are not reference counted answer those with -1.

#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace lumo {

struct TGUID {
    uint32_t D1 = 0;
    uint16_t D2 = 0;
    uint16_t D3 = 0;
    uint8_t D4[8] = {};

    friend constexpr bool operator==(const TGUID& A, const TGUID& B) {
        if (A.D1 != B.D1 || A.D2 != B.D2 || A.D3 != B.D3) return false;
        for (int I = 0; I < 8; ++I)
            if (A.D4[I] != B.D4[I]) return false;
        return true;
    }

    // Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" at compile time.
    static consteval TGUID Parse(const char (&Text)[39]) {
        TGUID G;
        int Pos = 1;
        auto Hex = [&](int Digits) {
            uint32_t V = 0;
            for (int I = 0; I < Digits; ++I) {
                char C = Text[Pos++];
                if (C == '-') C = Text[Pos++];
                int D = C >= '0' && C <= '9'   ? C - '0'
                        : C >= 'A' && C <= 'F' ? C - 'A' + 10
                        : C >= 'a' && C <= 'f' ? C - 'a' + 10
                                               : throw "bad GUID digit";
                V = V * 16 + static_cast<uint32_t>(D);
            }
            return V;
        };
        if (Text[0] != '{' || Text[37] != '}') throw "bad GUID";
        G.D1 = Hex(8);
        G.D2 = static_cast<uint16_t>(Hex(4));
        G.D3 = static_cast<uint16_t>(Hex(4));
        for (int I = 0; I < 8; ++I) G.D4[I] = static_cast<uint8_t>(Hex(2));
        return G;
    }

    std::string ToString() const;
};

class IInterface {
public:
    static constexpr TGUID IID = TGUID::Parse("{00000000-0000-0000-C000-000000000046}");

    // The pointer to the interface IID of this object (to be cast to that interface type), or
    // nullptr when the object does not support it. Adds no reference.
    virtual void* QueryInterface(const TGUID& IID) = 0;
    virtual int32_t _AddRef() = 0;
    virtual int32_t _Release() = 0;

protected:
    ~IInterface() = default;
};

// An interface reference: holds one reference to the object behind it.
template <class I>
class TIntf {
public:
    TIntf() = default;
    TIntf(std::nullptr_t) {}
    TIntf(I* P) : P_(P) {
        if (P_) P_->_AddRef();
    }
    TIntf(const TIntf& O) : TIntf(O.P_) {}
    TIntf(TIntf&& O) noexcept : P_(std::exchange(O.P_, nullptr)) {}
    template <class J>
        requires std::is_convertible_v<J*, I*>
    TIntf(const TIntf<J>& O) : TIntf(static_cast<I*>(O.get())) {}
    ~TIntf() { reset(); }

    TIntf& operator=(TIntf O) noexcept {
        std::swap(P_, O.P_);
        return *this;
    }

    void reset() {
        if (I* P = std::exchange(P_, nullptr)) P->_Release();
    }
    I* get() const { return P_; }
    I* operator->() const { return P_; }
    explicit operator bool() const { return P_ != nullptr; }

    template <class J>
    friend bool operator==(const TIntf& A, const TIntf<J>& B) {
        return A.get() == B.get();
    }
    friend bool operator==(const TIntf& A, std::nullptr_t) { return A.P_ == nullptr; }

private:
    I* P_ = nullptr;
};

// The interface I of the object behind Source, or nil when it does not support it.
template <class I, class J>
TIntf<I> Supports(J* Source) {
    if (!Source) return nullptr;
    return TIntf<I>(static_cast<I*>(Source->QueryInterface(I::IID)));
}
template <class I, class J>
TIntf<I> Supports(const TIntf<J>& Source) {
    return Supports<I>(Source.get());
}

// Whether the object behind Source supports the interface IID.
template <class J>
bool Supports(J* Source, const TGUID& IID) {
    return Source && Source->QueryInterface(IID) != nullptr;
}

// An object freed when the last interface reference to it goes. Derived classes list their
// interfaces in QueryInterface and pass the rest on to their base.
class TInterfacedObject : public virtual IInterface {
public:
    void* QueryInterface(const TGUID& IID) override;
    int32_t _AddRef() override;
    int32_t _Release() override;
    int32_t RefCount() const { return RefCount_; }

protected:
    TInterfacedObject() = default;
    virtual ~TInterfacedObject() = default;
    TInterfacedObject(const TInterfacedObject&) = delete;
    TInterfacedObject& operator=(const TInterfacedObject&) = delete;

private:
    std::atomic<int32_t> RefCount_{0};
};

}  // namespace lumo
