#pragma once

class CheckBoxButton;

// Told after every tap on a check box. Not implemented means not heard.
class CheckBoxButtonDelegate
{
public:
    virtual ~CheckBoxButtonDelegate() = default;

    virtual void clickBtn(CheckBoxButton *checkBox) { (void)checkBox; }
};
