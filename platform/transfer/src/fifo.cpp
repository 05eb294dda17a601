// The queue Command keeps its replies in: a linked list under the queue's critical section.
#include "transfer/transfer.h"

extern "C" {

// Must come before the other calls on a queue, since they enter the section set up here. The queue
// neither copies nor frees elements.
void FIFO_Init(FIFO* queue) {
  queue->head = nullptr;
  queue->tail = nullptr;
  InitializeCriticalSection(&queue->section);
}

void FIFO_AddTail(FIFO* queue, FIFO_ELEMENT* element) {
  element->link = nullptr;
  EnterCriticalSection(&queue->section);
  if (queue->tail) {
    queue->tail->link = element;
  } else {
    queue->head = element;
  }
  queue->tail = element;
  LeaveCriticalSection(&queue->section);
}

FIFO_ELEMENT* FIFO_RemoveHead(FIFO* queue) {
  EnterCriticalSection(&queue->section);
  FIFO_ELEMENT* element = queue->head;
  if (element) {
    queue->head = element->link;
    // Without this, the next FIFO_AddTail would link its element to the one just removed, and head
    // would stay null.
    if (!queue->head) queue->tail = nullptr;
    element->link = nullptr;
  }
  LeaveCriticalSection(&queue->section);
  return element;
}

DWORD FIFO_ElementNumber(FIFO* queue) {
  EnterCriticalSection(&queue->section);
  DWORD count = 0;
  // Counted afresh under the lock, so the number may be out of date once the lock is released.
  for (FIFO_ELEMENT* element = queue->head; element; element = element->link) ++count;
  LeaveCriticalSection(&queue->section);
  return count;
}

}  // extern "C"
