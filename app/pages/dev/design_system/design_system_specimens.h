#pragma once

// The catalogue's product sections: fixed sample screens composed from the
// kit. Nothing in them is sent, saved or bought.

class QWidget;

namespace nolk {

QWidget *dsShellSection(const QWidget *context);
QWidget *dsLayoutSection(const QWidget *context);
QWidget *dsListsSection(const QWidget *context);
QWidget *dsWorkspacesSection(const QWidget *context);
QWidget *dsRecordingSection(const QWidget *context);
QWidget *dsTimeTaskSection(const QWidget *context);
QWidget *dsKnowledgePeopleSection(const QWidget *context);
QWidget *dsResourcesDeviceSection(const QWidget *context);
QWidget *dsAuthOnboardingSection(const QWidget *context);
QWidget *dsShareBillingSection(const QWidget *context);

} // namespace nolk
