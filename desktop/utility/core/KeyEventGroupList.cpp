/*
 * Turns the time-ordered key presses of a KeyEventList into rows of text that can be included or
 * left out. build clusters presses by pauses, splits the clusters at closing keys, writes the
 * texts, drops rows without text and picks the default choice; each step needs what the earlier
 * ones left in groups, so the order matters. Rows hold indices into the event list, so erasing or
 * reordering events calls for a new build. A choice stays in the rows until applyIncludeFlags
 * copies it to the presses' excluded flags, from which a later build reads it back.
 */
#include "core/KeyEventGroupList.h"

#include "core/KeyEventList.h"
#include "core/KeyInfo.h"

using TimeUtils::TimeCode;

namespace {

// Only a pause longer than this starts a new row; one of exactly 800 ms does not.
constexpr int ClusterGapMs = 800;
constexpr int FirstWordGapMs = 1000;
constexpr int SecondWordGapMs = 900;

// These are KeyInfo key classes, not virtual-key codes: Enter is 102 here, while its virtual-key
// code is 13.
constexpr int TabKey = 101;
constexpr int EnterKey = 102;
constexpr int SpaceKey = 103;
constexpr int BackspaceKey = 123;
constexpr int NumPadEnterKey = 185;
constexpr int CharacterKey = 2;

// Characters typed as text: letters and the punctuation keys ' , - . ;
bool isLetterOrPunctuation(int character)
{
    return (character >= 'A' && character <= 'Z') || character == '\'' || character == ',' || character == '-'
           || character == '.' || character == ';';
}

bool isCharacterClass(int keyCode)
{
    // The number pad's operators count as characters; its Enter, 185, is left out because it
    // closes a row.
    switch (keyCode) {
    case CharacterKey:
    case 181:
    case 182:
    case 183:
    case 184:
    case 186:
    case 187: return true;
    default: return false;
    }
}

int64_t millisecondsBetween(const TimeCode &earlier, const TimeCode &later)
{
    return later > earlier ? (later - earlier).toMilliseconds() : 0;
}

void removeLastCharacter(QString &text)
{
    if (text.size() >= 2 && text.back().isLowSurrogate() && text[text.size() - 2].isHighSurrogate())
        text.chop(2);
    else
        text.chop(1);
}

} // namespace

KeyEventGroupList::KeyEventGroupList(KeyEventList *events)
    : events(events)
{
    // The labels, key classes and start and end times read here are those
    // KeyEventList::applyEditList fills in.
    build();
}

void KeyEventGroupList::build()
{
    groups.clear();
    clusterByTime();
    splitAfterEnter();
    buildTexts();
    removeEmptyGroups();
    chooseDefaults();
}

void KeyEventGroupList::clusterByTime()
{
    const std::vector<KeyEvent> &list = events->events();
    if (list.empty())
        return;
    KeyEventGroup group;
    group.eventIndices.push_back(0);
    group.start = list[0].start;
    // The latest end so far, not the end of the last press, so a key held long keeps the row open.
    // With Shift down from 0 to 2000 ms and A from 500 to 600, a key at 2500 follows a gap of 500,
    // not 1900, and joins the row.
    TimeCode runningEnd = list[0].end;
    for (int i = 1; i < int(list.size()); ++i) {
        const KeyEvent &event = list[size_t(i)];
        if (event.start > runningEnd && (event.start - runningEnd).toMilliseconds() > ClusterGapMs) {
            group.end = runningEnd;
            groups.push_back(group);
            group = KeyEventGroup();
            group.start = event.start;
        }
        group.eventIndices.push_back(i);
        if (event.end > runningEnd)
            runningEnd = event.end;
    }
    if (!group.eventIndices.empty()) {
        group.end = runningEnd;
        groups.push_back(group);
    }
}

void KeyEventGroupList::splitAfterEnter()
{
    const std::vector<KeyEvent> &list = events->events();
    // Groups split off are inserted right after and processed in turn.
    for (size_t g = 0; g < groups.size(); ++g) {
        bool modifierHeld = false;
        TimeCode modifierEnd;
        const std::vector<int> indices = groups[g].eventIndices;
        for (size_t k = 0; k < indices.size(); ++k) {
            const KeyEvent &event = list[size_t(indices[k])];
            if (isModifierKeyCode(event.keyCode)) {
                // With several modifiers down, the one released last decides how long the
                // combination lasts.
                if (!modifierHeld || event.end > modifierEnd) {
                    modifierHeld = true;
                    modifierEnd = event.end;
                }
                continue;
            }
            if (modifierHeld) {
                if (event.start >= modifierEnd)
                    modifierHeld = false;
                else
                    continue; // part of a combination
            }
            // Enter or Space pressed while a modifier is down does not get this far, so Ctrl+Enter
            // does not split the row.
            const bool ends = event.keyCode == EnterKey || event.keyCode == SpaceKey || event.keyCode == NumPadEnterKey;
            if (!ends || k + 1 == indices.size())
                continue;
            KeyEventGroup rest;
            rest.eventIndices.assign(indices.begin() + std::ptrdiff_t(k + 1), indices.end());
            rest.start = list[size_t(rest.eventIndices.front())].start;
            // Has to be read before the end of the first part overwrites it below.
            rest.end = groups[g].end;
            groups[g].eventIndices.resize(k + 1);
            groups[g].end = event.end;
            groups.insert(groups.begin() + std::ptrdiff_t(g + 1), rest);
            break;
        }
    }
}

void KeyEventGroupList::buildTexts()
{
    const std::vector<KeyEvent> &list = events->events();
    for (KeyEventGroup &group : groups) {
        bool combinationOpen = false;
        TimeCode combinationEnd;
        int previousClass = 0;
        bool lettersSeen = false;
        bool othersSeen = false;
        int characterCount = 0;
        QString text;
        // A key after a combination's keys came up closes it; one pressed
        // while they are down joins it.
        const auto closeOrJoin = [&](const KeyEvent &event) {
            if (!combinationOpen)
                return;
            if (event.start >= combinationEnd) {
                text += u'>';
                combinationOpen = false;
                characterCount = 0;
            } else {
                text += u'+';
            }
        };
        for (int index : group.eventIndices) {
            const KeyEvent &event = list[size_t(index)];
            // One excluded press is enough to leave out its whole row.
            if (event.excluded)
                group.included = false;
            const bool isCharacter = isCharacterClass(event.keyCode);
            if (isModifierKeyCode(event.keyCode)) {
                if (combinationOpen) {
                    // A modifier pressed after the others came up starts a new combination, as in
                    // "<Ctrl><Alt>"; an overlapping one extends the open one, as in "<Ctrl+Alt>".
                    text += event.start > combinationEnd ? QStringLiteral("><") : QStringLiteral("+");
                    if (event.end > combinationEnd)
                        combinationEnd = event.end;
                } else {
                    combinationOpen = true;
                    combinationEnd = event.end;
                    text += u'<';
                }
                characterCount = 0;
                text += event.label;
            } else if (isCharacter) {
                // Digits, other signs and number-pad operators keep a row from counting as typed
                // text; modifiers and named keys set neither flag.
                if (event.keyCode == CharacterKey && isLetterOrPunctuation(event.keyCodeData))
                    lettersSeen = true;
                else
                    othersSeen = true;
                // Must run before the count: a letter pressed after the modifiers came up closes
                // the combination and then counts as typed.
                closeOrJoin(event);
                if (!combinationOpen)
                    ++characterCount;
                text += event.label;
            } else {
                closeOrJoin(event);
                if (event.keyCode == BackspaceKey && !combinationOpen && characterCount > 0) {
                    removeLastCharacter(text);
                    --characterCount;
                } else {
                    // Other keys end the run that Backspace may shorten, so A, Tab, Backspace
                    // gives "A<Tab><Backspace>".
                    if (event.keyCode != BackspaceKey)
                        characterCount = 0;
                    // A space after typed characters ends the word and shows as nothing.
                    const bool spaceAfterCharacter =
                        event.keyCode == SpaceKey && !combinationOpen && previousClass == CharacterKey;
                    if (combinationOpen)
                        text += event.label;
                    else if (!spaceAfterCharacter && !event.label.isEmpty())
                        text += u'<' + event.label + u'>';
                }
            }
            previousClass = isCharacter ? CharacterKey : event.keyCode;
        }
        if (combinationOpen)
            text += u'>';
        group.text = text;
        group.isTypedText = lettersSeen && !othersSeen
                            && (previousClass == SpaceKey || previousClass == EnterKey
                                || previousClass == NumPadEnterKey || previousClass == TabKey);
    }
}

void KeyEventGroupList::removeEmptyGroups()
{
    std::vector<KeyEvent> &list = events->events();
    std::vector<KeyEventGroup> kept;
    for (KeyEventGroup &group : groups) {
        // A letter taken back by Backspace leaves no text. Its presses are marked excluded here
        // because no row is left through which applyIncludeFlags could reach them.
        if (!group.text.isEmpty()) {
            kept.push_back(std::move(group));
            continue;
        }
        for (int index : group.eventIndices)
            list[size_t(index)].excluded = true;
    }
    groups = std::move(kept);
}

void KeyEventGroupList::chooseDefaults()
{
    // Once the user has chosen, the rows show the user's choice.
    if (events->isEdited() || groups.size() <= 2)
        return;
    // The windows of three overlap, so a longer run is hidden whole: of four quick words, the
    // first window hides 1 to 3 and the second 2 to 4. The two limits differ: pauses of 950 and
    // 850 ms hide the three words, 850 and 950 do not.
    for (size_t k = 0; k + 2 < groups.size(); ++k) {
        KeyEventGroup &a = groups[k];
        KeyEventGroup &b = groups[k + 1];
        KeyEventGroup &c = groups[k + 2];
        if (a.isTypedText && b.isTypedText && c.isTypedText && millisecondsBetween(a.end, b.start) < FirstWordGapMs
            && millisecondsBetween(b.end, c.start) < SecondWordGapMs) {
            a.included = b.included = c.included = false;
        }
    }
}

QString KeyEventGroupList::groupText(int row) const
{
    // at throws std::out_of_range for a bad row; a negative one becomes a huge size_t and throws
    // too.
    return groups.at(size_t(row)).text;
}

TimeCode KeyEventGroupList::groupStartTime(int row) const
{
    return groups.at(size_t(row)).start;
}

TimeCode KeyEventGroupList::groupEndTime(int row) const
{
    return groups.at(size_t(row)).end;
}

bool KeyEventGroupList::isIncluded(int row) const
{
    return groups.at(size_t(row)).included;
}

void KeyEventGroupList::setIncluded(int row, bool included)
{
    groups.at(size_t(row)).included = included;
}

void KeyEventGroupList::setAllIncluded(bool included)
{
    for (KeyEventGroup &group : groups)
        group.included = included;
}

KeyEventList *KeyEventGroupList::applyIncludeFlags()
{
    std::vector<KeyEvent> &list = events->events();
    for (const KeyEventGroup &group : groups)
        for (int index : group.eventIndices)
            list[size_t(index)].excluded = !group.included;
    // From now on build keeps the stored choice instead of picking defaults.
    events->setEdited(true);
    return events;
}
