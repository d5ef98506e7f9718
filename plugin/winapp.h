#pragma once
// The least of an application framework that the plug-in's application object
// needs: a base class with a name, a virtual destructor and an accessor of
// the command-routing table that a derived class may override.
struct MessageMapEntry {
  unsigned message;
};

struct MessageMap {
  const MessageMap* base;
  const MessageMapEntry* entries;  // ends with an entry whose message is 0
};

class CWinApp {
 public:
  explicit CWinApp(const char* appName = nullptr) : appName_(appName) {}
  virtual ~CWinApp() = default;
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  const char* appName() const { return appName_; }

 protected:
  virtual const MessageMap* GetMessageMap() const;

 private:
  const char* appName_;
};
