#pragma once
// The next module of a panel brought to its plan, for velmor and the dialog alike: what answers
// at the plan's ID and setting is looked at first (the right model there with no record of its
// own is taken only when the technician says it is the module meant); else the technician
// connects the new module, which is waited for at the factory setting, and it is set to its
// plan (mode, parity, baud rate, its ID last, each read back). The loop check that follows
// belongs to whoever runs the sequence.

#include "LineSequence.h"
#include "PanelPlan.h"
#include "SettingSequence.h"

#include <memory>
#include <optional>
#include <string>

class PlannedSetUp : public LineSequence {
public:
    // Looked for again this often while no new module answers.
    static constexpr int kLookEveryMs = 500;

    enum class Outcome {
        Running,
        AtPlan,       // the module answers at its plan, as planned
        Stopped,      // a stop came
        PortFailed,   // the device went away
        WrongModel,   // another model at the plan's ID, or connected; nothing written
        NotConfirmed, // the technician did not take the module found at the plan for this one
        SetFailed,    // the setting did not go through: Setting() says how
        OutputFailed, // a note could not be given
    };

    // `recorded`: the module has a record of its own already (a run that stopped half way).
    PlannedSetUp(const PlannedModule& module, const FactoryAddress& factory, bool recorded);

    std::optional<LineQuestion> Question() const override;
    void Answered(const Result& r, const ModuleInfo& info) override;
    void Stop() override
    {
        LineSequence::Stop();
        if (m_setting) m_setting->Stop();
    }

    // A module answers at the plan setting that was not known to be this one: the sequence waits
    // for Confirm() with the technician's answer to ConfirmationQuestion().
    bool AwaitsConfirmation() const { return m_step == Step::Confirm; }
    bool AwaitsAnswer() const override { return AwaitsConfirmation(); }
    std::string ConfirmationQuestion() const;
    void Confirm(bool yes);

    Outcome Status() const { return m_outcome; }
    const PlannedModule& Module() const { return m_module; }
    // The module as it answered (at the plan, or connected new).
    const ModuleInfo& Found() const { return m_found; }
    // Where it answered: the factory setting while waited for, then its plan.
    uint8_t Id() const { return m_id; }
    const LineSetting& Line() const { return m_line; }
    bool WaitingForModule() const { return m_step == Step::WaitNew; }
    // The setting's own sequence, once it ran (nullptr before, or when nothing was to change).
    const SettingSequence* Setting() const { return m_setting.get(); }

private:
    enum class Step { LookAtPlan, Confirm, WaitNew, Setting, Over };

    void FoundAtPlan();
    void SetToPlan(const SettingChanges& changes);
    void End(Outcome outcome) { m_outcome = outcome; m_step = Step::Over; }
    bool Say(const std::string& line);

    PlannedModule m_module;
    FactoryAddress m_factory;
    bool m_recorded;
    uint8_t m_id;
    LineSetting m_line;
    ModuleInfo m_found;
    bool m_lookedOnce = false;
    std::unique_ptr<SettingSequence> m_setting;
    Step m_step = Step::LookAtPlan;
    Outcome m_outcome = Outcome::Running;
};
