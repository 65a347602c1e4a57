#pragma once

#include "draftora/Export.h"

#include <string>
#include <vector>

// The objects of the host that a runtime extension sees, and the reactors
// through which it hears of documents and of the editor's work. Everything
// here lives on the host's main thread.

// The root of the objects the SDK can hand out by name.
class DRSDK_EXPORT DrRxObject
{
public:
    virtual ~DrRxObject();
};

// The reactor every extension reactor object derives from first.
class DRSDK_EXPORT DrOrvimReactor
{
public:
    virtual ~DrOrvimReactor();
};

// A drawing's database; the document manager finds its document.
class DRSDK_EXPORT DrDbDatabase
{
public:
    virtual ~DrDbDatabase();
};

// An open drawing. fileName() equals docTitle() for a new, never saved
// drawing; an opened one has its file's full path.
class DRSDK_EXPORT DrApDocument
{
public:
    DrApDocument(std::wstring title, std::wstring fileName);
    virtual ~DrApDocument();

    const std::wstring &docTitle() const { return title; }
    const std::wstring &fileName() const { return file; }
    DrDbDatabase *database() { return &db; }

    // Host side.
    void setFileName(std::wstring fileName) { file = std::move(fileName); }

private:
    std::wstring title;
    std::wstring file;
    DrDbDatabase db;
};

class DRSDK_EXPORT DrApDocManagerReactor
{
public:
    virtual ~DrApDocManagerReactor();
    virtual void documentCreated(DrApDocument *) {}
    virtual void documentToBeDestroyed(DrApDocument *) {}
    virtual void documentActivated(DrApDocument *) {}
};

class DRSDK_EXPORT DrEditorReactor
{
public:
    virtual ~DrEditorReactor();
    virtual void commandWillStart(const wchar_t *) {}
    virtual void commandEnded(const wchar_t *) {}
    virtual void commandCancelled(const wchar_t *) {}
    virtual void commandFailed(const wchar_t *) {}
    virtual void sysVarWillChange(const wchar_t *) {}
    virtual void sysVarChanged(const wchar_t *, bool) {}
    virtual void saveComplete(DrDbDatabase *, const wchar_t *) {}
    virtual void quitWillStart() {}
};

// The document manager (drDocManagerPtr).
class DRSDK_EXPORT DrApDocManager
{
public:
    void addReactor(DrApDocManagerReactor *reactor);
    void removeReactor(DrApDocManagerReactor *reactor);
    // Null when no document holds that database.
    DrApDocument *document(const DrDbDatabase *database) const;
    DrApDocument *curDocument() const { return current; }

    // Host side: the documents and the notifications.
    void add(DrApDocument *document);
    void remove(DrApDocument *document);
    void setCurrent(DrApDocument *document) { current = document; }
    const std::vector<DrApDocManagerReactor *> &reactors() const { return reactorList; }

private:
    std::vector<DrApDocument *> documents;
    std::vector<DrApDocManagerReactor *> reactorList;
    DrApDocument *current = nullptr;
};

// The editor, found in the system registry under "DrEditor".
class DRSDK_EXPORT DrEditor : public DrRxObject
{
public:
    void addReactor(DrEditorReactor *reactor);
    void removeReactor(DrEditorReactor *reactor);
    const std::vector<DrEditorReactor *> &reactors() const { return reactorList; }

private:
    std::vector<DrEditorReactor *> reactorList;
};

DRSDK_EXPORT DrApDocManager *drDocManagerPtr();
// The object registered under the key, or null.
DRSDK_EXPORT DrRxObject *drSysRegistryAt(const wchar_t *key);
