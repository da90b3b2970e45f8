<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>RavomaticClass</name>
    <message>
        <source>Ravomatic</source>
        <translation>Ravomatic</translation>
    </message>
    <message>
        <source>清除Log</source>
        <translation>清除Log</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>关于</translation>
    </message>
</context>
<context>
    <name>VUVAAbout</name>
    <message>
        <source>关于对话框</source>
        <translation>关于对话框</translation>
    </message>
    <message>
        <source>about</source>
        <translation>about</translation>
    </message>
</context>
</TS>
