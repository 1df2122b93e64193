/* Declares what main.c and counter.c share: a key-to-function entry type and the objects and
   functions each defines for the other. */
struct entry {
    const char *key;
    int (*apply)(int);
};

extern int counter_total;
extern int hits;
extern int started;
extern const char counter_name[];
extern const char *const greetings[];
extern const struct entry table[];
extern const int table_size;
extern const struct entry *const last_entry;

void counter_add(int value);
int greeting_length(int index);
