/* Thread-local variables: initialised and zeroed, static and global, one
   defined in another file, each thread with its own copies. */
#include <pthread.h>
#include <stdio.h>

extern __thread int other_counter;
int bump_other(int by);

/* Every thread starts with its own copies: counter 10, name "main", and total and zeroed all zero. */
__thread int counter = 10;
__thread char name[16] = "main";
static __thread long long total;
static __thread int zeroed[4];

static void work(int id) {
    /* In a fresh thread with id d this leaves counter at 10 + 1000d, total at 499500 and each
       zeroed slot at 250. */
    for (int i = 0; i < 1000; i++) {
        counter += id;
        total += i;
        zeroed[i % 4]++;
    }
    name[0] = (char)('A' + id);
    bump_other(id * 2);
}

static void *thread_main(void *argument) {
    int id = (int)(long)argument;
    work(id);
    static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&lock);
    long long *result = (long long *)argument;
    (void)result;
    pthread_mutex_unlock(&lock);
    /* For id 1: counter 1010 + other_counter 7 + 500 + 250 + 'B' (66) = 1833; ids 2 and 3 give
       2836 and 3839. */
    return (void *)(long)(counter + other_counter + (int)(total % 1000) + zeroed[3] + name[0]);
}

int main(void) {
    pthread_t threads[3];
    for (int i = 0; i < 3; i++)
        pthread_create(&threads[i], NULL, thread_main, (void *)(long)(i + 1));
    long results[3];
    for (int i = 0; i < 3; i++) {
        void *value;
        pthread_join(threads[i], &value);
        results[i] = (long)value;
    }
    /* The workers never touch the main thread's copies, so after work(0) counter is still 10, name
       reads "Aain" and other_counter is 5. */
    work(0);
    printf("threads %ld %ld %ld\n", results[0], results[1], results[2]);
    printf("main counter %d total %lld zeroed %d name %s other %d\n", counter, total, zeroed[1], name, other_counter);
    return 0;
}
