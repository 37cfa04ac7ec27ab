// The names scripts call, exactly as the script modules spell them (some misspellings
// are part of the interface), table by table and class by class.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bindings/bindingstest.h"

namespace {
struct Entry
{
    const char* table;
    std::vector<std::string> names;
};

const std::vector<Entry>& inventory()
{
    static const std::vector<Entry> entries = {
        {"g_app", {"setName", "setCompactName", "setOrganizationName", "isRunning", "isStopping", "getName",
                   "getCompactName", "getVersion", "getBuildCompiler", "getBuildDate", "getBuildRevision",
                   "getBuildCommit", "getBuildType", "getBuildArch", "getOs", "getStartupOptions", "exit", "restart",
                   "isOnInputEvent", "optimize", "forceEffectOptimization", "setDrawEffectOnTop", "getFps",
                   "getGraphicsFps", "getProcessingFps", "getMaxFps", "setMaxFps", "getTargetFps", "setTargetFps",
                   "resetTargetFps", "isDrawingTexts", "setDrawTexts", "setLoadingAsyncTexture", "isEncrypted",
                   "isScaled", "setHUDScale", "setCreatureInformationScale", "setAnimatedTextScale",
                   "setStaticTextScale", "doScreenshot", "doMapScreenshot"}},
        {"g_crypt", {"genUUID", "setMachineUUID", "getMachineUUID", "encrypt", "decrypt", "rsaSetPublicKey",
                     "rsaSetPrivateKey", "rsaGetSize", "crc32", "sha256"}},
        {"g_clock", {"micros", "millis", "seconds", "realMillis", "realMicros"}},
        {"g_configs", {"getSettings", "get", "loadSettings", "load", "unload", "create", "saveSettings"}},
        {"g_logger", {"log", "fireOldMessages", "setLogFile", "setOnLog", "debug", "info", "warning", "error", "fatal",
                      "setLevel", "getLevel"}},
        {"g_dispatcher", {"addEvent", "addEventEx", "scheduleEvent", "scheduleEventEx", "cycleEvent", "cycleEventEx",
                          "deferEvent", "deferEventEx"}},
        {"g_resources",
         {"addSearchPath", "setupUserWriteDir", "setWriteDir", "searchAndAddPackages", "removeSearchPath",
          "fileExists", "fileExistsInWorkDir", "directoryExists", "getRealDir", "getWorkDir", "getUserDir",
          "getWriteDir", "getSearchPaths", "getRealPath", "listDirectoryFiles", "getDirectoryFiles",
          "readFileContents", "readFileContentsFromWorkDir", "writeFileContents", "guessFilePath", "isFileType",
          "getFileName", "getFileTime", "makeDir", "deleteFile", "resolvePath", "fileChecksum", "fileSha256",
          "fileSha256InWorkDir", "writeDownloadedFile", "writeDownloadedFileToWorkDir", "extractDownloadedArchive",
          "extractDownloadedArchiveToWorkDir", "extractDownloadedZip", "writeFileContentsToWorkDir",
          "filesChecksums", "selfChecksum", "updateFiles", "updateExecutable", "createArchive",
          "decompressArchive"}},
        {"g_stats", {"types", "get", "clear", "clearAll", "pause", "resume", "getSlow", "clearSlow", "getSleepTime",
                     "resetSleepTime", "getWidgetsInfo"}},
        {"Config", {"save", "setValue", "setList", "getValue", "getList", "exists", "remove", "setNode", "getNode",
                    "getNodeSize", "getOrCreateNode", "mergeNode", "getFileName", "clear"}},
        {"g_modules", {"discoverModules", "autoLoadModules", "discoverModule", "ensureModuleLoaded", "unloadModules",
                       "reloadModules", "getModule", "getModules", "getCurrentModule", "enableAutoReload",
                       "isAutoReloadEnabled"}},
        {"Module", {"load", "unload", "reload", "canReload", "canUnload", "isLoaded", "isReloadble", "isSandboxed",
                    "getDescription", "getName", "getAuthor", "getWebsite", "getVersion", "getSandbox", "isAutoLoad",
                    "getAutoLoadPriority"}},
        {"Event", {"cancel", "execute", "isCanceled", "isExecuted"}},
        {"ScheduledEvent", {"nextCycle", "ticks", "remainingTicks", "delay", "cyclesExecuted", "maxCycles"}},
        {"Server", {"create", "close", "isOpen", "acceptNext"}},
        {"Connection", {"getIp"}},
        {"Protocol", {"create", "connect", "disconnect", "isConnected", "isConnecting", "getConnection", "setConnection",
                      "send", "recv", "setXteaKey", "getXteaKey", "generateXteaKey", "enableXteaEncryption",
                      "enabledSequencedPackets", "enableChecksum"}},
        {"InputMessage", {"create", "setBuffer", "getBuffer", "skipBytes", "getU8", "getU16", "getU32", "getU64",
                          "getString", "peekU8", "peekU16", "peekU32", "peekU64", "decryptRsa", "getReadSize",
                          "getUnreadSize", "getMessageSize", "eof"}},
        {"OutputMessage", {"create", "setBuffer", "getBuffer", "reset", "addU8", "addU16", "addU32", "addU64",
                           "addString", "addBytes", "addPaddingBytes", "encryptRsa", "getMessageSize",
                           "setMessageSize", "getWritePos", "setWritePos"}},
        {"g_platform", {"spawnProcess", "getProcessId", "isProcessRunning", "copyFile", "fileExists", "removeFile",
                        "killProcess", "getTempPath", "openUrl", "getCPUName", "getTotalSystemMemory",
                        "getMemoryUsage", "getOSName", "getFileModificationTime", "getDevice", "getDeviceShortName",
                        "getOsShortName", "isDesktop", "isMobile", "isBrowser", "isConsole", "openDir"}},
        {"g_window", {"move", "resize", "show", "hide", "poll", "maximize", "restoreMouseCursor", "setSystemCursor",
                      "showMouse", "hideMouse", "setTitle", "setMouseCursor", "setMinimumSize", "setFullscreen",
                      "setVerticalSync", "setIcon", "setClipboardText", "getDisplaySize", "getClipboardText",
                      "getPlatformType", "getDisplayWidth", "getDisplayHeight", "getUnmaximizedSize", "getSize",
                      "getWidth", "getHeight", "getUnmaximizedPos", "getPosition", "getX", "getY",
                      "getMousePosition", "getKeyboardModifiers", "isKeyPressed", "isMouseButtonPressed",
                      "isVisible", "isFullscreen", "isMaximized", "hasFocus", "getDisplayDensity", "setKeyDelay"}},
        {"g_mouse", {"loadCursors", "addCursor", "pushCursor", "popCursor", "isCursorChanged", "setUseNativeCursor",
                     "isUsingNativeCursor", "isPressed", "getCursorId"}},
        {"g_fonts", {"clearFonts", "importFont", "importFontWithSize", "fontExists"}},
        {"g_graphics", {"getViewportSize", "getVendor", "getRenderer", "getVersion"}},
        {"g_atlas", {"getStats"}},
        {"g_textures", {"preload", "clearCache", "liveReload"}},
        {"g_shaders", {"createShader", "createFragmentShader", "createFragmentShaderFromCode", "setupMapShader",
                       "setupTextShader", "setupItemShader", "setupOutfitShader", "setupMountShader",
                       "addMultiTexture", "setScreenShader", "getShader", "clear"}},
        {"ShaderProgram", {}},
        {"PainterShaderProgram", {"addMultiTexture"}},
        {"LoginHttp", {"create", "httpLogin"}},
        {"g_http", {"setUserAgent", "setEnableTimeOutOnReadWrite", "addCustomHeader", "get", "post", "download", "ws",
                    "wsSend", "wsClose", "cancel"}},
        {"g_proxy", {"addProxy", "removeProxy", "clear", "setMaxActiveProxies", "getProxies", "getProxiesDebugInfo",
                     "getPing"}},
        {"UIWidget",
         {"create", "setClickSound", "removeSound", "setAutoRepeatDelay", "setX", "setY", "getChildCount",
          "getAutoRepeatDelay", "getX", "getY", "getWidth", "getHeight", "getMarginTop", "getMarginRight",
          "getMarginBottom", "getMarginLeft", "getPaddingTop", "getPaddingRight", "getPaddingBottom",
          "getPaddingLeft", "getImageTextureWidth", "getImageTextureHeight", "isVisible", "isEffectivelyVisible",
          "isActive", "isEnabled", "isDisabled", "isFocused", "isChildHovered", "isPressed", "isFirst", "isMiddle",
          "isLast", "isAlternate", "isChecked", "isOn", "isDragging", "isHidden", "isExplicitlyEnabled",
          "isExplicitlyVisible", "isFocusable", "isPhantom", "isDraggable", "isFixedSize", "isClipping",
          "isDestroyed", "isFirstOnStyle", "isTextWrap", "hasChildren", "hasShader", "hasAnchoredLayout",
          "isOnHtml", "breakAnchors", "updateParentLayout", "updateLayout", "lock", "unlock", "focus", "lower",
          "raise", "grabMouse", "ungrabMouse", "grabKeyboard", "ungrabKeyboard", "bindRectToParent", "destroy",
          "destroyChildren", "removeChildren", "hideChildren", "showChildren", "hide", "show", "disable", "enable",
          "disableUpdateTemporarily", "setEnabled", "setDisabled", "setVisible", "setOn", "setChecked",
          "setFocusable", "setPhantom", "setDraggable", "setFixedSize", "setClipping", "fill", "centerIn", "setId",
          "setWidgetId", "setShader", "getMarginRect", "getPaddingRect", "getChildrenRect", "getRect",
          "setBackgroundColor", "getRootParent", "getParent", "getFocusedChild", "getHoveredChild",
          "getFirstChild", "getLastChild", "getNextWidget", "getPrevWidget", "getChildById", "getChildByStyleName",
          "recursiveGetChildById", "backwardsGetWidgetById", "getId", "getSource", "getStyleName",
          "getVirtualOffset", "getLastClickPosition", "getPosition", "getCenter", "getColor", "getBackgroundColor",
          "addChild", "removeChild", "lowerChild", "raiseChild", "lockChild", "unlockChild", "setParent",
          "getSize", "getMinSize", "getMaxSize", "setVirtualOffset", "setPosition", "setSize", "setMinSize",
          "setMaxSize", "setRect", "rotate", "setOpacity", "setRotation", "applyStyle", "setStyleFromNode",
          "addSound", "resize", "move", "recursiveGetChildren", "getChildren", "getReverseChildren",
          "containsMarginPoint", "containsPaddingPoint", "containsPoint", "focusNextChild", "focusPreviousChild",
          "isChildLocked", "hasChild", "getChildAfter", "getChildBefore", "getChildByPos", "getNearestChild",
          "recursiveGetChildrenByPos", "recursiveGetChildrenByMarginPos", "recursiveGetChildrenByStyleName",
          "getOpacity", "getRotation", "insertChild", "removeChildByIndex", "focusChild", "moveChildToIndex",
          "reorderChildren", "addAnchor", "removeAnchor", "getDisplay", "getOverflow", "setLastFocusReason",
          "setAutoFocusPolicy", "getChildIndex", "getAnchors", "getAnchorType", "getChildByIndex",
          "getChildByState", "recursiveGetChildByPos", "recursiveGetChildByState", "recursiveGetChildrenByState",
          "isHovered", "getStyle", "getLastFocusReason", "getAutoFocusPolicy", "hasEventListener", "setColor",
          "setBackgroundOffsetX", "setBackgroundOffsetY", "setBackgroundOffset", "setBackgroundWidth",
          "setBackgroundHeight", "setBackgroundSize", "setBackgroundRect", "getBackgroundRect",
          "getBackgroundOffset", "getBackgroundOffsetX", "getBackgroundOffsetY", "getBackgroundSize",
          "getBackgroundWidth", "getBackgroundHeight", "setIcon", "setIconColor", "setIconOffsetX",
          "setIconOffsetY", "setIconOffset", "setIconWidth", "setIconHeight", "setIconSize", "setIconRect",
          "setIconClip", "setIconAlign", "getIconColor", "getIconRect", "getIconClip", "getIconOffset",
          "getIconOffsetX", "getIconOffsetY", "getIconSize", "getIconWidth", "getIconHeight", "getIconAlign",
          "setBorderWidth", "setBorderWidthTop", "setBorderWidthRight", "setBorderWidthBottom",
          "setBorderWidthLeft", "setBorderColor", "setBorderColorTop", "setBorderColorRight",
          "setBorderColorBottom", "setBorderColorLeft", "getBorderTopColor", "getBorderRightColor",
          "getBorderBottomColor", "getBorderLeftColor", "getBorderTopWidth", "getBorderRightWidth",
          "getBorderBottomWidth", "getBorderLeftWidth", "setBackgroundDrawOrder", "setImageDrawOrder",
          "setIconDrawOrder", "setTextDrawOrder", "setBorderDrawOrder", "setMargin", "setMarginHorizontal",
          "setMarginVertical", "setMarginTop", "setMarginRight", "setMarginBottom", "setMarginLeft", "setPadding",
          "setPaddingHorizontal", "setPaddingVertical", "setPaddingTop", "setPaddingRight", "setPaddingBottom",
          "setPaddingLeft", "setMinWidth", "setMaxWidth", "setMinHeight", "setMaxHeight", "getMinWidth",
          "getMaxWidth", "getMinHeight", "getMaxHeight", "setWidth", "setHeight", "setDisplay", "setText",
          "clearText", "resizeToText", "getText", "getDrawText", "setTextAlign", "getTextAlign", "setTextOffset",
          "getTextOffset", "getTextSize", "setTextWrap", "setTextAutoResize", "setTextVerticalAutoResize",
          "setTextHorizontalAutoResize", "setFont", "getFont", "setTTFFont", "setStroke", "setFontScale",
          "setTextOverflowLength", "setTextOverflowCharacter", "setEventListener", "removeEventListener",
          "setColoredText", "getTextByPos", "setImageSource", "setImageOffsetX", "setImageOffsetY",
          "setImageOffset", "setImageWidth", "setImageHeight", "setImageSize", "setImageRect", "setImageClip",
          "setImageColor", "setImageFixedRatio", "setImageRepeated", "setImageSmooth", "setImageAutoResize",
          "setImageBorderTop", "setImageBorderRight", "setImageBorderBottom", "setImageBorderLeft",
          "setImageBorder", "getImageSource", "getImageRect", "getImageClip", "getImageOffset", "getImageOffsetX",
          "getImageOffsetY", "getImageSize", "getImageWidth", "getImageHeight", "getImageColor",
          "getImageBorderTop", "getImageBorderRight", "getImageBorderBottom", "getImageBorderLeft",
          "isImageFixedRatio", "isImageSmooth", "isImageAutoResize", "setPlacement", "setStyle", "mergeStyle",
          "setTop", "setBottom", "setRight", "setLeft", "setConditionIf", "setOverflow", "getHtmlId", "intersects",
          "intersectsMargin", "intersectsPadding", "setLayout", "getLayout", "getAnchoredLayout", "querySelector",
          "querySelectorAll", "insert", "append", "prepend", "html", "remove"}},
        {"g_ui", {"clearStyles", "importStyle", "getStyle", "getStyleName", "getStyleClass", "loadUI",
                  "loadUIFromString", "displayUI", "createWidget", "createWidgetFromQXML", "getRootWidget",
                  "getDraggingWidget", "getPressedWidget", "setDebugBoxesDrawing", "isDrawingDebugBoxes",
                  "isMouseGrabbed", "isKeyboardGrabbed"}},
        {"g_html", {"load", "createWidgetFromHTML", "destroy", "addGlobalStyle", "getRootWidget"}},
        {"UILayout", {"update", "updateLater", "applyStyle", "addWidget", "removeWidget", "disableUpdates",
                      "enableUpdates", "setParent", "getParentWidget", "isUpdateDisabled", "isUpdating",
                      "isUIAnchorLayout", "isUIBoxLayout", "isUIHorizontalLayout", "isUIVerticalLayout",
                      "isUIGridLayout"}},
        {"UIBoxLayout", {"setSpacing", "setFitChildren"}},
        {"UIVerticalLayout", {"create", "setAlignBottom", "isAlignBottom"}},
        {"UIHorizontalLayout", {"create", "setAlignRight"}},
        {"UIGridLayout", {"create", "setCellSize", "setCellWidth", "setCellHeight", "setCellSpacing", "setFlow",
                          "setNumColumns", "setNumLines", "getNumColumns", "getNumLines", "getCellSize",
                          "getCellSpacing", "isUIGridLayout"}},
        {"UIAnchorLayout", {"create", "removeAnchors", "centerIn", "fill"}},
        {"g_particles", {"importParticle", "getEffectsTypes", "terminate"}},
        {"UITextEdit", {"create", "setCursorPos", "setSelection", "setCursorVisible", "setChangeCursorImage",
                        "setTextHidden", "setShiftNavigation", "setMultiline", "setEditable", "setSelectable",
                        "moveCursorHorizontally", "moveCursorVertically", "removeCharacter", "del",
                        "setValidCharacters", "appendText", "paste", "setSelectionColor",
                        "setSelectionBackgroundColor", "setMaxLength", "setTextVirtualOffset",
                        "getTextVirtualOffset", "getTextVirtualSize", "getTextTotalSize", "wrapText", "blinkCursor",
                        "selectAll", "clearSelection", "copy", "cut", "getDisplayedText", "getSelection",
                        "getTextPos", "getCursorPos", "getSelectionStart", "getSelectionEnd", "getMaxLength",
                        "getSelectionColor", "getSelectionBackgroundColor", "hasSelection", "isEditable",
                        "isSelectable", "isCursorVisible", "isChangingCursorImage", "isTextHidden",
                        "isShiftNavigation", "isMultiline"}},
        {"UIQrCode", {"create", "getCode", "getCodeBorder", "setCode", "setCodeBorder"}},
        {"ParticleEffectType", {"create", "getName", "getDescription"}},
        {"UIParticles", {"create", "addEffect", "setEffect", "clearEffects"}},
        {"g_sounds", {"preload", "play", "getChannel", "stopAll", "enableAudio", "disableAudio", "setAudioEnabled",
                      "isAudioEnabled", "getAudioDevices", "getAudioDevice", "setAudioDevice", "setPosition",
                      "createSoundEffect", "isEaxEnabled", "loadClientFiles", "getAudioFileNameById",
                      "getRandomSoundIds", "getSoundEffectType", "refreshProtocolSoundSettings", "toggleDebugMode",
                      "isDebugMode"}},
        {"SoundSource", {"create", "setName", "play", "stop", "isPlaying", "setGain", "setPosition", "setVelocity",
                         "setFading", "setLooping", "setRelative", "setReferenceDistance", "setEffect", "removeEffect"}},
        {"CombinedSoundSource", {}},
        {"StreamSoundSource", {}},
        {"SoundEffect", {"setPreset"}},
        {"SoundChannel", {"play", "stop", "enqueue", "enable", "disable", "setGain", "getGain", "setEnabled",
                          "isEnabled", "getId"}},
    };
    return entries;
}

const std::vector<std::string> GlobalFunctions = {"torect",        "topoint",       "tocolor",      "tosize",
                                                  "recttostring",  "pointtostring", "colortostring", "sizetostring",
                                                  "iptostring",    "stringtoip",    "listSubnetAddresses",
                                                  "ucwords",       "regexMatch"};
} // namespace

class Inventory : public BindingsTest
{
protected:
    // The function-valued keys stored in a global table itself (not inherited).
    std::set<std::string> ownFunctions(const std::string& table)
    {
        std::set<std::string> names;
        g_lua.getGlobal(table);
        if (!g_lua.isTable())
            ADD_FAILURE() << table << " is not a table";
        else {
            g_lua.pushNil();
            while (g_lua.next(-2)) {
                if (g_lua.isFunction() && g_lua.isString(-2))
                    names.insert(g_lua.toString(-2));
                g_lua.pop();
            }
        }
        g_lua.pop();
        return names;
    }
};

TEST_F(Inventory, EveryTableAndClassHoldsExactlyItsNames)
{
    for (const Entry& entry : inventory()) {
        const std::set<std::string> want(entry.names.begin(), entry.names.end());
        EXPECT_EQ(want.size(), entry.names.size()) << entry.table << " lists a name twice";
        EXPECT_EQ(ownFunctions(entry.table), want) << entry.table;
    }
}

TEST_F(Inventory, CountsMatchTheDocumentedFamilies)
{
    std::map<std::string, size_t> counts;
    for (const Entry& entry : inventory())
        counts[entry.table] = entry.names.size();
    const std::map<std::string, size_t> documented = {
        {"g_app", 41},    {"g_crypt", 10}, {"g_clock", 5},  {"g_configs", 7}, {"g_logger", 11},
        {"g_dispatcher", 8}, {"g_resources", 41}, {"g_stats", 11}, {"Config", 14}, {"Event", 4}, {"g_modules", 11}, {"Module", 16},
        {"ScheduledEvent", 6},
        // Member counts plus the static create where a class has one.
        {"Server", 4}, {"Connection", 1}, {"Protocol", 15}, {"InputMessage", 18}, {"OutputMessage", 16},
        {"g_platform", 22}, {"g_window", 40}, {"g_mouse", 9},
        {"g_fonts", 4},
        {"g_graphics", 4}, {"g_atlas", 1}, {"g_textures", 3}, {"g_shaders", 12}, {"ShaderProgram", 0},
        {"PainterShaderProgram", 1},
        {"g_sounds", 21}, {"SoundSource", 14}, {"CombinedSoundSource", 0}, {"StreamSoundSource", 0},
        {"SoundEffect", 1}, {"SoundChannel", 10},
        {"LoginHttp", 2}, {"g_http", 10}, {"g_proxy", 7},
        {"UIWidget", 351}, {"g_ui", 17}, {"g_html", 5},
        {"UILayout", 16}, {"UIBoxLayout", 2}, {"UIVerticalLayout", 3}, {"UIHorizontalLayout", 2}, {"UIGridLayout", 13},
        {"UIAnchorLayout", 4},
        {"g_particles", 3}, {"UITextEdit", 47}, {"UIQrCode", 5}, {"ParticleEffectType", 3}, {"UIParticles", 4}};
    EXPECT_EQ(counts, documented);
}

TEST_F(Inventory, GlobalFunctionsAreRegistered)
{
    EXPECT_EQ(GlobalFunctions.size(), 13u);
    for (const std::string& name : GlobalFunctions) {
        g_lua.getGlobal(name);
        EXPECT_TRUE(g_lua.isFunction()) << name;
        g_lua.pop();
    }
}

TEST_F(Inventory, ClassesInheritTheirScriptBases)
{
    // Own tables hold only their own names; the base's are reached through it.
    EXPECT_EQ(eval<std::string>("type(ScheduledEvent.cancel)"), "function");
    EXPECT_EQ(eval<std::string>("type(Config.getClassName)"), "function");
    EXPECT_EQ(eval<std::string>("type(Event.nextCycle)"), "nil");
    EXPECT_EQ(eval<std::string>("type(StreamSoundSource.setLooping)"), "function");
    EXPECT_EQ(eval<std::string>("type(SoundChannel.setLooping)"), "nil");
}
