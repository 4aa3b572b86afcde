#pragma once
// Makes file permissions bind while it lives, the superuser's too: as root (a container, a CI
// machine) the two capabilities that override them leave the effective set, and come back after.

class BindingPermissions {
public:
    BindingPermissions();
    ~BindingPermissions();
    BindingPermissions(const BindingPermissions&) = delete;
    BindingPermissions& operator=(const BindingPermissions&) = delete;

    // Whether permissions bind now; a test that needs them skips otherwise.
    bool active() const { return binding; }

private:
    bool binding = false;
    bool lowered = false;
};
