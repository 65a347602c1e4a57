#pragma once

#include "core/KeyEventGroup.h"

#include <vector>

class KeyEventList;

// The rows of the keystroke review over a KeyEventList (not owned, which must
// outlive this): presses clustered by time, split after Enter and Space,
// with display texts such as "<Ctrl+C>" or "HI<Enter>", and a default choice
// that hides runs of quickly typed words. Owned by the GUI thread.
class KeyEventGroupList
{
public:
    explicit KeyEventGroupList(KeyEventList *events);

    void build();

    int count() const { return int(groups.size()); }
    QString groupText(int row) const;
    TimeUtils::TimeCode groupStartTime(int row) const;
    TimeUtils::TimeCode groupEndTime(int row) const;
    bool isIncluded(int row) const;
    void setIncluded(int row, bool included);
    void setAllIncluded(bool included);

    // Marks every press of an excluded row as excluded (and of an included
    // row as not), marks the list edited and returns it.
    KeyEventList *applyIncludeFlags();

private:
    void clusterByTime();
    void splitAfterEnter();
    void buildTexts();
    void removeEmptyGroups();
    void chooseDefaults();

    KeyEventList *events;
    std::vector<KeyEventGroup> groups;
};
