/*
 * Builds the type spelling at run time by recursion over template specialisations. type_name
 * strips references and qualifiers and asks lua_type_name; a container or function specialisation
 * asks it again for its element types and wraps the answers in fixed text. Types without a
 * specialisation fall to the primary template, which uses the registered class name or the
 * demangled one. close_template ends nearly all the wrapped names, so the spacing of nested
 * brackets is decided in one place.
 */
#pragma once
// Readable names of native types for the cast-failure text "attempt to cast a '{}' lua
// value to '{}'". Scripts and logs have always seen the spelling of the original
// Windows build ("class std::shared_ptr<class Config>", "unsigned short"), so the
// common families are spelled that way here instead of by g++'s type information.
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace luabinder {

// g++'s demangled name of a type, without the "class "/"struct " that other platforms add.
std::string demangled_name(const std::type_info& type);
// The script class name registered for a type, or its demangled name when it has none.
std::string registered_class_name(const std::type_info& type);

// Appends ">" to a template spelling, with the blank the old spelling puts between ">>".
inline std::string close_template(std::string s)
{
    // Closing "class std::shared_ptr<int" gives "class std::shared_ptr<int>"; closing a text that
    // already ends in ">" gives "> >".
    if (!s.empty() && s.back() == '>')
        s += ' ';
    return s + ">";
}

// The fallback for types that no specialisation matches. The unused second parameter leaves room
// for specialisations that are enabled by a condition.
template<typename T, typename = void>
struct lua_type_name
{
    static std::string get()
    {
        // The branches are chosen at compile time. Only class types are looked up among the
        // registered script classes; enums and the remaining types take the demangled name
        // directly.
        if constexpr (std::is_enum_v<T>)
            return "enum " + demangled_name(typeid(T));
        else if constexpr (std::is_class_v<T>)
            return "class " + registered_class_name(typeid(T));
        else
            return demangled_name(typeid(T));
    }
};

// Makes a full specialisation for one type. The type is a single macro argument, so a spelling
// with a comma outside parentheses would be split in two.
#define LUABINDER_FIXED_TYPE_NAME(type, text)         \
    template<>                                        \
    struct lua_type_name<type>                        \
    {                                                 \
        static std::string get() { return text; }     \
    };

// long and long long are distinct types to the compiler even where they have equal size, so each
// needs its own entry although both share one text.
LUABINDER_FIXED_TYPE_NAME(void, "void")
LUABINDER_FIXED_TYPE_NAME(bool, "bool")
LUABINDER_FIXED_TYPE_NAME(char, "char")
LUABINDER_FIXED_TYPE_NAME(signed char, "signed char")
LUABINDER_FIXED_TYPE_NAME(unsigned char, "unsigned char")
LUABINDER_FIXED_TYPE_NAME(short, "short")
LUABINDER_FIXED_TYPE_NAME(unsigned short, "unsigned short")
LUABINDER_FIXED_TYPE_NAME(int, "int")
LUABINDER_FIXED_TYPE_NAME(unsigned int, "unsigned int")
LUABINDER_FIXED_TYPE_NAME(long, "__int64")
LUABINDER_FIXED_TYPE_NAME(unsigned long, "unsigned __int64")
LUABINDER_FIXED_TYPE_NAME(long long, "__int64")
LUABINDER_FIXED_TYPE_NAME(unsigned long long, "unsigned __int64")
LUABINDER_FIXED_TYPE_NAME(float, "float")
LUABINDER_FIXED_TYPE_NAME(double, "double")
LUABINDER_FIXED_TYPE_NAME(std::string, "class std::basic_string<char,struct std::char_traits<char>,class std::allocator<char> >")
LUABINDER_FIXED_TYPE_NAME(std::string_view, "class std::basic_string_view<char,struct std::char_traits<char> >")

#undef LUABINDER_FIXED_TYPE_NAME

template<typename T>
std::string type_name()
{
    std::string name = lua_type_name<std::remove_cvref_t<T>>::get();
    // Caps the finished name at 1023 characters. Nested names are built through lua_type_name
    // directly, so the cut is made once, at the end.
    if (name.size() > 1023)
        name.resize(1023);
    return name;
}

template<typename... T>
std::string type_name_list()
{
    // The fold runs in argument order and adds a comma only when something is already there: int
    // and bool give "int,bool", and an empty pack gives an empty string.
    std::string out;
    ((out += (out.empty() ? "" : ",") + lua_type_name<std::remove_cvref_t<T>>::get()), ...);
    return out;
}

template<typename T>
struct lua_type_name<std::shared_ptr<T>>
{
    static std::string get() { return close_template("class std::shared_ptr<" + lua_type_name<T>::get()); }
};

template<typename R, typename... A>
struct lua_type_name<std::function<R(A...)>>
{
    static std::string get()
    {
        // An empty parameter list is spelled "void". A function taking int and returning nothing
        // becomes "class std::function<void __cdecl(int)>"; the text before the last bracket ends
        // in ")", so close_template is not needed.
        std::string args = sizeof...(A) == 0 ? std::string("void") : type_name_list<A...>();
        return "class std::function<" + lua_type_name<std::remove_cvref_t<R>>::get() + " __cdecl(" + args + ")>";
    }
};

template<typename T>
struct lua_type_name<std::vector<T>>
{
    static std::string get()
    {
        // For int this yields "class std::vector<int,class std::allocator<int> >": the allocator
        // is closed first, and its bracket brings the blank before the outer one.
        const std::string t = lua_type_name<T>::get();
        return close_template("class std::vector<" + t + "," + close_template("class std::allocator<" + t));
    }
};

template<typename T>
struct lua_type_name<std::deque<T>>
{
    static std::string get()
    {
        const std::string t = lua_type_name<T>::get();
        return close_template("class std::deque<" + t + "," + close_template("class std::allocator<" + t));
    }
};

template<typename T>
struct lua_type_name<std::list<T>>
{
    static std::string get()
    {
        const std::string t = lua_type_name<T>::get();
        return close_template("class std::list<" + t + "," + close_template("class std::allocator<" + t));
    }
};

template<typename T>
struct lua_type_name<std::set<T>>
{
    static std::string get()
    {
        const std::string t = lua_type_name<T>::get();
        // The comparator comes before the allocator, following the order of the template's own
        // parameters.
        return close_template("class std::set<" + t + "," + close_template("struct std::less<" + t) + "," +
                              close_template("class std::allocator<" + t));
    }
};

template<typename K, typename V>
struct lua_type_name<std::map<K, V>>
{
    static std::string get()
    {
        const std::string k = lua_type_name<K>::get();
        const std::string v = lua_type_name<V>::get();
        // The key is const inside the pair, written after the type with a blank before the comma.
        // For int and bool the pair reads "struct std::pair<int const ,bool>", and the allocator
        // around it therefore closes with "> >".
        const std::string pair = close_template("struct std::pair<" + k + " const ," + v);
        return close_template("class std::map<" + k + "," + v + "," + close_template("struct std::less<" + k) + "," +
                              close_template("class std::allocator<" + pair));
    }
};

template<typename K, typename V>
struct lua_type_name<std::unordered_map<K, V>>
{
    static std::string get()
    {
        const std::string k = lua_type_name<K>::get();
        const std::string v = lua_type_name<V>::get();
        const std::string pair = close_template("struct std::pair<" + k + " const ," + v);
        // Takes hash and equality where the ordered map has one comparator; the allocator's pair
        // is spelled the same way.
        return close_template("class std::unordered_map<" + k + "," + v + "," + close_template("struct std::hash<" + k) +
                              "," + close_template("struct std::equal_to<" + k) + "," +
                              close_template("class std::allocator<" + pair));
    }
};

template<typename... T>
struct lua_type_name<std::tuple<T...>>
{
    // An empty tuple gives "class std::tuple<>", with no blank because the text ends in "<" before
    // closing.
    static std::string get() { return close_template("class std::tuple<" + type_name_list<T...>()); }
};

} // namespace luabinder
