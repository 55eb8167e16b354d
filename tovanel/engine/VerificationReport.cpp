/*
 * Words a verification's outcome in Japanese: one text per finding, one line of totals for the
 * whole result.
 */
#include "engine/VerificationReport.h"

#include "engine/RunProgress.h"

std::string VerifyFindingText(const TVerifyFinding& finding) {
    switch (finding.what) {
    case TVerifyFinding::Differs:
        return "記録と内容が違います: " + finding.path +
               (finding.copiedAgain ? " (次の実行でコピーし直します)" : "");
    case TVerifyFinding::Missing:
        return "コピーがありません: " + finding.path;
    case TVerifyFinding::SourceDiffers:
        return "コピー元と内容が違います (時刻と大きさはコピーと同じ): " + finding.path;
    // Leaves the switch for the shared return below, the one text that uses `reason`.
    case TVerifyFinding::Unreadable:
        break;
    }
    return "読み込めません: " + finding.path + " (" + finding.reason + ")";
}

// The last number counts findings of every kind, missing copies too, so the parts need not add up
// to filesRead.
std::string VerifyCountText(const TVerifyResult& result) {
    return "読み戻したファイル " + std::to_string(result.filesRead) + " 件 (" +
           ByteSizeText(result.bytesRead) + ")、記録どおり " + std::to_string(result.matched) +
           " 件、初めて記録 " + std::to_string(result.firstSeen) + " 件、問題 " +
           std::to_string(result.findings.size()) + " 件";
}
