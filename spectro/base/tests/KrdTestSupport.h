#pragma once
// Helpers of the KRD file tests: the library started, a temporary folder, node builders and a
// progress callback that records its calls.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/tests/NodeTestSupport.h"
#include "base/tests/TempFolder.h"
#include "base/ZkFilterKrdPrim.h"
#include "base/zkNumNode.h"
#include "base/zkStringNode.h"

namespace lumo::test {

class KrdTest : public WithLibrary {
protected:
    std::string Path(const std::string& Name) const { return Folder / Name; }

    lumo::testing::TempFolder Folder;
};

// A numeric node with one X value per column and Rows[y][x] as its cells.
inline TZkNumNode* Curve(const std::string& Name, TZkDataNode* Owner,
                         const std::vector<Extended>& X,
                         const std::vector<std::vector<Extended>>& Rows,
                         TZkDataType Type = dtExtended) {
    TZkNumNode* Node = TZkNumNode::Create(Name, Owner, static_cast<int32_t>(X.size()),
                                          static_cast<int32_t>(Rows.size()), Type, {});
    for (size_t I = 0; I < X.size(); ++I) {
        Node->PutX(static_cast<int32_t>(I), X[I]);
        for (size_t J = 0; J < Rows.size(); ++J)
            Node->PutExtended(static_cast<int32_t>(I), static_cast<int32_t>(J), Rows[J][I]);
    }
    return Node;
}

// A text node with Rows[y][x] as its cells.
inline TZkStringNode* Texts(const std::string& Name, TZkDataNode* Owner,
                            const std::vector<std::vector<std::string>>& Rows) {
    const auto Columns = static_cast<int32_t>(Rows.empty() ? 0 : Rows[0].size());
    TZkStringNode* Node =
        TZkStringNode::Create(Name, Owner, Columns, static_cast<int32_t>(Rows.size()), {});
    for (size_t J = 0; J < Rows.size(); ++J)
        for (size_t I = 0; I < Rows[J].size(); ++I)
            Node->PutString(static_cast<int32_t>(I), static_cast<int32_t>(J), Rows[J][I]);
    return Node;
}

// A one-value property node.
inline TZkNumNode* Property(const std::string& Name, TZkDataNode* Owner, Extended Value,
                            const std::string& Unit = "") {
    TZkNumNode* Node = Curve(Name, Owner, {0}, {{Value}});
    Node->SetDataUnit(Unit);
    return Node;
}

// Records the percentages it is called with; answers True (abort) at the calls listed.
struct ProgressLog {
    explicit ProgressLog(std::vector<size_t> AbortAt = {}) : AbortAt(std::move(AbortAt)) {}

    std::vector<int32_t> Calls;
    std::vector<size_t> AbortAt;

    bool OnProgress(int32_t Percent) {
        Calls.push_back(Percent);
        for (size_t At : AbortAt)
            if (At == Calls.size()) return true;
        return false;
    }
    TProgressFunc Func() { return Method<&ProgressLog::OnProgress>(this); }
};

// A curve file of three points, as the writer writes it.
inline const char* const ExampleFile =
    "[Curve Information]\n"
    "Name=Test01\n"
    "Data=Test01\n"
    "\n"
    "[Data]\n"
    "Name=Test01\n"
    "Type=Single\n"
    "NumberOfDataX=3\n"
    "NumberOfDataY=2\n"
    "X-MIN=380\n"
    "X-MAX=382\n"
    "X-Unit=nm\n"
    "Y-Unit=W/sr nm\n"
    "Data\n"
    "380\t0.5\n"
    "381\t0.25\n"
    "382\t0.125\n"
    "\n";

}  // namespace lumo::test
