#pragma once
// Method pointers: a member function bound to the object it is called on. Two method pointers
// are equal when they name the same member of the same object, so lists of them (notify
// procedures, events) can find and remove an entry.

#include <cstddef>
#include <utility>

namespace lumo {

class TObject;

// The untyped form of a method pointer, as lists store it.
struct TMethodRef {
    const void* Code = nullptr;  // identity of the member function
    void* Data = nullptr;        // the object it is called on
    void (*Invoke)() = nullptr;  // type-erased call thunk of the typed method pointer

    explicit operator bool() const { return Code != nullptr; }
    friend bool operator==(const TMethodRef& A, const TMethodRef& B) {
        return A.Code == B.Code && A.Data == B.Data;
    }
};

namespace detail {
// One distinct address per member function, used as its identity.
template <auto Member>
inline constexpr char MethodTag = 0;

template <auto Member, class C, class R, class... Args>
R CallMember(void* Obj, Args... A) {
    return (static_cast<C*>(Obj)->*Member)(std::forward<Args>(A)...);
}
}  // namespace detail

template <class Sig>
class TMethod;

template <class R, class... Args>
class TMethod<R(Args...)> {
public:
    using Signature = R(Args...);
    using Thunk = R (*)(void*, Args...);

    TMethod() = default;
    TMethod(std::nullptr_t) {}

    // Binds the member function Member to Obj.
    template <auto Member, class C>
    static TMethod Of(C* Obj) {
        TMethod M;
        M.Ref_.Code = &detail::MethodTag<Member>;
        M.Ref_.Data = static_cast<void*>(Obj);
        M.Ref_.Invoke = reinterpret_cast<void (*)()>(&detail::CallMember<Member, C, R, Args...>);
        return M;
    }

    // Restores a method pointer from its untyped form; Ref must come from a TMethod of this type.
    static TMethod FromRef(const TMethodRef& Ref) {
        TMethod M;
        M.Ref_ = Ref;
        return M;
    }

    const TMethodRef& Ref() const { return Ref_; }
    void* Data() const { return Ref_.Data; }
    explicit operator bool() const { return static_cast<bool>(Ref_); }

    R operator()(Args... A) const {
        return reinterpret_cast<Thunk>(Ref_.Invoke)(Ref_.Data, std::forward<Args>(A)...);
    }

    friend bool operator==(const TMethod& X, const TMethod& Y) { return X.Ref_ == Y.Ref_; }

private:
    TMethodRef Ref_;
};

namespace detail {
template <class T>
struct MemberSig;
template <class C, class R, class... Args>
struct MemberSig<R (C::*)(Args...)> {
    using Type = R(Args...);
};
template <class C, class R, class... Args>
struct MemberSig<R (C::*)(Args...) const> {
    using Type = R(Args...);
};
}  // namespace detail

// Method<&TFoo::Bar>(Foo): the method pointer of Foo's member Bar, its type taken from Bar.
template <auto Member, class C>
TMethod<typename detail::MemberSig<decltype(Member)>::Type> Method(C* Obj) {
    return TMethod<typename detail::MemberSig<decltype(Member)>::Type>::template Of<Member>(Obj);
}

// The event every component fires with only its sender.
using TNotifyEvent = TMethod<void(TObject* Sender)>;

}  // namespace lumo
