/*
 * Drives a progress-bar control through its messages. AttachItem has to come first, as the other
 * calls send to the attached window; StepIt advances by the amount given to SetStep.
 */
#pragma once
// A progress-bar control.
#include "Window.h"

class ProgressBar : public Window {
public:
    void AttachItem(HWND dialog, int id) { Attach(::GetDlgItem(dialog, id)); }
    void SetRange(int low, int high) { ::SendMessageW(m_hwnd, PBM_SETRANGE32, low, high); }
    void SetPos(int pos) { ::SendMessageW(m_hwnd, PBM_SETPOS, pos, 0); }
    int GetPos() const { return static_cast<int>(::SendMessageW(m_hwnd, PBM_GETPOS, 0, 0)); }
    void SetStep(int step) { ::SendMessageW(m_hwnd, PBM_SETSTEP, step, 0); }
    void StepIt() { ::SendMessageW(m_hwnd, PBM_STEPIT, 0, 0); }
};
